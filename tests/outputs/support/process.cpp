// SPDX-License-Identifier: GPL-3.0-or-later
#include "process.h"

#include "testutil.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace lumivo::output::test {

Process::~Process()
{
    // Kills only a child it still owns; pid_ is -1 once the child has been reaped.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

bool Process::Start(const std::vector<std::string>& argv, const Options& options)
{
    // Everything the child needs is prepared here: after fork only async-signal-safe calls are made.
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> envStore;
    for (char** e = environ; *e; ++e)
        envStore.emplace_back(*e);
    // extraEnv entries are appended after the inherited ones, and the child gets this list, not
    // the parent's environ.
    for (const std::string& e : options.extraEnv)
        envStore.push_back(e);
    std::vector<char*> env;
    for (std::string& e : envStore)
        env.push_back(e.data());
    env.push_back(nullptr);
    // execvpe searches PATH; keep the paths as C strings.
    const std::string out = options.stdoutPath;
    const std::string err = options.stderrPath;

    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        // O_CLOEXEC applies only to these descriptors. The dup2 copies on 1 and 2 stay open across
        // exec, while the originals close there.
        const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (outFd >= 0)
            dup2(outFd, 1);
        if (errFd >= 0)
            dup2(errFd, 2);
        // Standard input reads from /dev/null, so a child never waits for terminal input.
        const int nullFd = open("/dev/null", O_RDONLY);
        if (nullFd >= 0)
            dup2(nullFd, 0);
        sigset_t none;
        sigemptyset(&none);
        // A blocked signal mask survives fork and exec. Clearing it lets Stop's SIGTERM reach the
        // child.
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // Groups and gid are dropped before setuid, because once the uid is no longer root they
        // can no longer be changed. Exit code 126 marks a failed switch and 127 a failed exec;
        // RunCommand treats both as non-zero failures.
        if (options.gid) {
            if (setgroups(0, nullptr) != 0 || setgid(*options.gid) != 0)
                _exit(126);
        }
        if (options.uid && setuid(*options.uid) != 0)
            _exit(126);
        execvpe(args[0], args.data(), env.data());
        _exit(127);
    }
    pid_ = pid;
    return true;
}

bool Process::Running()
{
    if (pid_ <= 0)
        return false;
    int status = 0;
    // Reaping here sets pid_ to -1, so the destructor and Stop never signal a pid the system may
    // have reused. The exit status is discarded.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
    }
    return true;
}

void Process::Signal(int sig)
{
    if (pid_ > 0)
        kill(pid_, sig);
}

std::optional<int> Process::Wait(std::chrono::milliseconds timeout)
{
    if (pid_ <= 0)
        return std::nullopt;
    std::optional<int> result;
    // Polls every 10 ms; only a reaped child clears pid_.
    WaitUntil(
        [&] {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                result = status;
                return true;
            }
            return false;
        },
        timeout, std::chrono::milliseconds(10));
    if (result)
        pid_ = -1;
    return result;
}

void Process::Stop(std::chrono::milliseconds grace)
{
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    if (Wait(grace))
        return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

std::optional<std::string> RunCommand(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                                      std::string* errors)
{
    TempDir dir("lumivo-cmd");
    Process process;
    Process::Options options;
    options.stdoutPath = (dir.path() / "out").string();
    options.stderrPath = (dir.path() / "err").string();
    if (!process.Start(argv, options))
        return std::nullopt;
    // On timeout the child is still running. process is destroyed before dir at scope end, so its
    // destructor kills the child before the output folder is removed.
    const std::optional<int> status = process.Wait(timeout);
    if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
        if (errors)
            *errors = ReadFile(dir.path() / "err") + (status ? "" : " (timed out)");
        return std::nullopt;
    }
    return ReadFile(dir.path() / "out");
}

}  // namespace lumivo::output::test
