/* SPDX-License-Identifier: GPL-3.0-or-later */
/*
 * Preloaded into the test's olad only. OLA 0.10's E1.31 plug-in picks its interface without loopback
 * devices and has no switch for them (its Art-Net plug-in has "use_loopback"); the tests may use nothing
 * but lo. This hides the loopback flag from the interface query, so the plug-in binds to 127.0.0.1.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <net/if.h>
#include <stdarg.h>
#include <sys/ioctl.h>

int ioctl(int fd, unsigned long request, ...)
{
    static int (*real_ioctl)(int, unsigned long, ...);
    if (!real_ioctl)
        real_ioctl = (int (*)(int, unsigned long, ...))dlsym(RTLD_NEXT, "ioctl");
    va_list args;
    va_start(args, request);
    void* arg = va_arg(args, void*);
    va_end(args);
    const int result = real_ioctl(fd, request, arg);
    if (result == 0 && request == SIOCGIFFLAGS)
        ((struct ifreq*)arg)->ifr_flags &= (short)~IFF_LOOPBACK;
    return result;
}
