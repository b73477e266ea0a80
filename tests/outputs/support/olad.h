// SPDX-License-Identifier: GPL-3.0-or-later
// An olad of the test's own: a fresh config folder in which every OLA plug-in is disabled except the
// one the test names, run as the unprivileged "olad" user of the Debian package, read back over its HTTP
// server on 127.0.0.1:9090.
#pragma once

#include "process.h"
#include "testutil.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lumivo::output::test {

class Olad {
public:
    // plugin: the OLA config name ("artnet", "e131", "dummy"); its settings are written to ola-<plugin>.conf
    // together with "enabled = true".
    Olad(const std::string& plugin, const std::map<std::string, std::string>& settings);
    ~Olad();

    // olad refuses to run as root; in a user namespace of "unshare -rn" the test is root and no other user
    // exists to switch to.
    static bool CanRun();
    // Preloads the shim that lets OLA's E1.31 plug-in take lo (it refuses loopback interfaces).
    void UseLoopbackShim(const std::string& shimPath) { shim_ = shimPath; }
    // Starts olad and waits until a device whose name contains deviceName is there.
    bool Start(const std::string& deviceName);
    void Stop();
    // Ends olad with sig at once (SIGKILL: no patches saved) and reaps it.
    void Kill(int sig);
    std::string Log() const;
    // The universes olad knows, as ola_uni_info lists them.
    std::vector<int> Universes() const;

    // "Device N: name" lines of ola_dev_info.
    std::vector<std::string> Devices() const;
    std::optional<int> DeviceId(const std::string& nameContains) const;
    bool Patch(int device, int port, int universe, bool input) const;
    // The universe's channel values from /get_dmx; nullopt when olad does not answer.
    std::optional<std::vector<int>> GetDmx(int universe) const;
    // Polls GetDmx until the universe's first channels hold values; false when they do not in time.
    bool WaitForDmx(int universe, const std::vector<int>& values) const;

private:
    TempDir dir_{"lumivo-olad"};
    std::string plugin_;
    std::string shim_;
    Process olad_;
};

// GET over HTTP/1.0 from 127.0.0.1; the body, or nullopt.
std::optional<std::string> HttpGet(int port, const std::string& path);
// The numbers of the "dmx" array in olad's JSON.
std::optional<std::vector<int>> ParseDmxJson(const std::string& body);

}  // namespace lumivo::output::test
