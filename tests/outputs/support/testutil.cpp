// SPDX-License-Identifier: GPL-3.0-or-later
#include "testutil.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace lumivo::output::test {

namespace fs = std::filesystem;

TempDir::TempDir(const std::string& prefix)
{
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp replaces the XXXXXX in place, so pattern becomes the created folder's path. Failure
    // throws.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // The error_code form never throws, so a destructor running during unwinding stays quiet.
    fs::remove_all(path_, ignored);
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name)
{
    // The old value is copied before setenv, which may invalidate the pointer getenv returned.
    if (const char* old = std::getenv(name))
        old_ = old;
    setenv(name, value.c_str(), 1);
}

ScopedEnv::ScopedEnv(const char* name, std::nullopt_t) : name_(name)
{
    if (const char* old = std::getenv(name))
        old_ = old;
    unsetenv(name);
}

ScopedEnv::~ScopedEnv()
{
    // Restores exactly the state before the constructor: a variable that was unset is unset again.
    if (old_)
        setenv(name_, old_->c_str(), 1);
    else
        unsetenv(name_);
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    // A missing file gives an empty string.
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const fs::path& path, const std::string& text)
{
    // Parent folders are created first, and an existing file is truncated.
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

bool SendUdpToLoopback(int port, const std::string& payload)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const ssize_t sent = sendto(fd, payload.data(), payload.size(), 0, reinterpret_cast<const sockaddr*>(&address),
                                sizeof address);
    close(fd);
    // True only when the whole payload went out in one datagram.
    return sent == static_cast<ssize_t>(payload.size());
}

double WallSeconds()
{
    // system_clock is used rather than steady_clock because it shares its epoch with capture
    // timestamps, so the two can be compared directly.
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace lumivo::output::test
