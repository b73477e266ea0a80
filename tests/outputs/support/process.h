// SPDX-License-Identifier: GPL-3.0-or-later
// A child process for the peers of the tests (dumpcap, tshark, olad, ola_patch).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace lumivo::output::test {

class Process {
public:
    struct Options {
        std::string stdoutPath = "/dev/null";
        std::string stderrPath = "/dev/null";
        std::optional<uid_t> uid;  // run as this user (with gid) when set
        std::optional<gid_t> gid;
        std::vector<std::string> extraEnv;  // NAME=value
    };

    Process() = default;
    ~Process();  // kills a child that still runs
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool Start(const std::vector<std::string>& argv, const Options& options);
    bool Running();
    void Signal(int sig);
    // The exit status (as from waitpid) once the child ended within timeout.
    std::optional<int> Wait(std::chrono::milliseconds timeout);
    // SIGTERM, then SIGKILL when it does not end within grace.
    void Stop(std::chrono::milliseconds grace = std::chrono::seconds(10));
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// Runs a command to its end and returns its standard output; nullopt on a non-zero exit, with the
// command's error output in *errors when given.
std::optional<std::string> RunCommand(const std::vector<std::string>& argv,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(60),
                                      std::string* errors = nullptr);

}  // namespace lumivo::output::test
