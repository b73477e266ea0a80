// SPDX-License-Identifier: GPL-3.0-or-later
#include "olad.h"

#include <algorithm>
#include <arpa/inet.h>
#include <filesystem>
#include <netinet/in.h>
#include <pwd.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace lumivo::output::test {

namespace fs = std::filesystem;

namespace {

// Every plug-in of OLA 0.10 (Debian 12) by its config name.
const char* const kOlaPlugins[] = {"artnet",   "dummy",   "e131",       "espnet",  "ftdidmx", "gpio",
                                   "karate",   "kinet",   "milinst",    "opendmx", "openpixelcontrol",
                                   "osc",      "pathport", "renard",    "sandnet", "shownet", "spi",
                                   "stageprofi", "uartdmx", "usbdmx",   "usbserial"};

// Root of the whole machine, not only of a user namespace made by "unshare -rn", where the olad user
// does not exist.
bool RealRoot()
{
    // Any non-zero uid is never the machine's root, whatever namespace the test runs in.
    if (getuid() != 0)
        return false;
    // The first uid_map line holds inside id, outside id and count. The initial namespace maps 0
    // to 0 over the full range of ids, while unshare -rn maps a single id, so its count differs.
    std::istringstream map(ReadFile("/proc/self/uid_map"));
    long inside = -1, outside = -1, count = 0;
    map >> inside >> outside >> count;
    return inside == 0 && outside == 0 && count == 4294967295L;
}

}  // namespace

// Writes an ola-<name>.conf for every listed plug-in, so olad finds each one switched off unless
// told otherwise. Only the named plug-in gets "enabled = true", followed by one "key = value" line
// per setting. A name that is not in the list leaves every plug-in disabled.
Olad::Olad(const std::string& plugin, const std::map<std::string, std::string>& settings) : plugin_(plugin)
{
    for (const char* name : kOlaPlugins) {
        std::string text = name == plugin ? "enabled = true\n" : "enabled = false\n";
        if (name == plugin)
            for (const auto& [key, value] : settings)
                text += key + " = " + value + "\n";
        WriteFile(dir_.path() / (std::string("ola-") + name + ".conf"), text);
    }
}

// Non-root users may always run olad. Root may run it only when it is the machine's root, because
// Start then switches to the olad user.
bool Olad::CanRun()
{
    return getuid() != 0 || RealRoot();
}

Olad::~Olad()
{
    Stop();
}

bool Olad::Start(const std::string& deviceName)
{
    Process::Options options;
    options.stdoutPath = (dir_.path() / "olad.out").string();
    options.stderrPath = (dir_.path() / "olad.log").string();
    // As root, olad runs as the olad user, so the config files and the folder itself are handed to
    // that user for olad to read and write its state.
    if (RealRoot()) {
        const passwd* user = getpwnam("olad");
        // Without that user there is nobody to switch to, and Start fails.
        if (!user)
            return false;
        options.uid = user->pw_uid;
        options.gid = user->pw_gid;
        for (const auto& entry : fs::recursive_directory_iterator(dir_.path()))
            chown(entry.path().c_str(), user->pw_uid, user->pw_gid);
        chown(dir_.path().c_str(), user->pw_uid, user->pw_gid);
    }
    if (!shim_.empty()) {
        // A copy inside the config folder, so the olad user can read it whatever the build folder allows.
        const fs::path copy = dir_.path() / "loopback-shim.so";
        fs::copy_file(shim_, copy, fs::copy_options::overwrite_existing);
        fs::permissions(copy, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        options.extraEnv.push_back("LD_PRELOAD=" + copy.string());
    }
    if (!olad_.Start({"olad", "--config-dir", dir_.path().string(), "--log-level", "3", "--http-port", "9090",
                      "--no-register-with-dns-sd"},
                     options))
        return false;
    // Polls every 100 ms for up to 30 s. The wait also ends when olad has exited, and the trailing
    // Running() turns that case into false. Running() reaps an exited olad, so a crash during
    // start-up does not cost the full 30 s.
    return WaitUntil(
        [&] {
            if (!olad_.Running())
                return true;
            return DeviceId(deviceName).has_value();
        },
        std::chrono::seconds(30), std::chrono::milliseconds(100)) &&
           olad_.Running();
}

void Olad::Stop()
{
    olad_.Stop();
}

void Olad::Kill(int sig)
{
    olad_.Signal(sig);
    // Waits up to 10 s for the signalled olad. Once it is reaped, Stop finds no child and returns
    // at once; otherwise Stop goes on to SIGTERM and then SIGKILL.
    olad_.Wait(std::chrono::seconds(10));
    olad_.Stop();
}

std::vector<int> Olad::Universes() const
{
    std::vector<int> universes;
    // An ola_uni_info that fails or times out gives an empty list.
    const std::optional<std::string> out = RunCommand({"ola_uni_info"}, std::chrono::seconds(20));
    if (!out)
        return universes;
    std::istringstream lines(*out);
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind("Id:", 0) == 0)
            universes.push_back(std::stoi(line.substr(3)));
    return universes;
}

std::string Olad::Log() const
{
    return ReadFile(dir_.path() / "olad.log");
}

std::vector<std::string> Olad::Devices() const
{
    std::vector<std::string> devices;
    const std::optional<std::string> out = RunCommand({"ola_dev_info"}, std::chrono::seconds(20));
    if (!out)
        return devices;
    std::istringstream lines(*out);
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind("Device ", 0) == 0)
            devices.push_back(line);
    return devices;
}

std::optional<int> Olad::DeviceId(const std::string& nameContains) const
{
    for (const std::string& line : Devices()) {
        if (line.find(nameContains) == std::string::npos)
            continue;
        // "Device " is 7 characters, so "Device 3: ..." becomes "3: ..." and stoi returns 3. The
        // first matching line wins.
        return std::stoi(line.substr(7));
    }
    return std::nullopt;
}

bool Olad::Patch(int device, int port, int universe, bool input) const
{
    std::vector<std::string> argv{"ola_patch", "--device", std::to_string(device), "--port", std::to_string(port),
                                  "--universe", std::to_string(universe)};
    if (input)
        argv.push_back("--input");
    // True only when ola_patch exits with 0 within 20 s; its output is ignored.
    return RunCommand(argv, std::chrono::seconds(20)).has_value();
}

std::optional<std::vector<int>> Olad::GetDmx(int universe) const
{
    const std::optional<std::string> body = HttpGet(9090, "/get_dmx?u=" + std::to_string(universe));
    if (!body)
        return std::nullopt;
    return ParseDmxJson(*body);
}

bool Olad::WaitForDmx(int universe, const std::vector<int>& values) const
{
    return WaitUntil([&] {
        const auto dmx = GetDmx(universe);
        // Compares only the first values.size() channels. For example, {10, 20} matches a universe
        // reading {10, 20, 0, ...}, and an empty values matches any answer.
        return dmx && dmx->size() >= values.size() && std::equal(values.begin(), values.end(), dmx->begin());
    });
}

std::optional<std::string> HttpGet(int port, const std::string& path)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::nullopt;
    // Five-second send and receive timeouts keep a hung olad from blocking the test.
    timeval timeout{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string response;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        // With HTTP/1.0 the server closes the connection after its answer, and that close ends the
        // recv loop with 0.
        const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE. A short send skips
        // reading altogether.
        if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
            char buffer[4096];
            ssize_t n;
            while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0)
                response.append(buffer, static_cast<size_t>(n));
        }
    }
    close(fd);
    // A failed connect leaves response empty, which gives nullopt here.
    const size_t body = response.find("\r\n\r\n");
    if (response.rfind("HTTP/1.", 0) != 0 || body == std::string::npos)
        return std::nullopt;
    return response.substr(body + 4);
}

std::optional<std::vector<int>> ParseDmxJson(const std::string& body)
{
    const size_t key = body.find("\"dmx\"");
    if (key == std::string::npos)
        return std::nullopt;
    const size_t open = body.find('[', key);
    const size_t close = body.find(']', open);
    // When '[' is missing, find from npos also returns npos, so this one check covers both cases.
    if (open == std::string::npos || close == std::string::npos)
        return std::nullopt;
    std::vector<int> values;
    std::string number;
    // The loop runs up to and including ']' so that the last number is flushed too. For
    // "[0,255,7]", the commas push 0 and 255 and ']' pushes 7. "[]" gives an empty list, not
    // nullopt.
    for (size_t i = open + 1; i <= close; ++i) {
        const char c = body[i];
        if (c >= '0' && c <= '9') {
            number += c;
        } else if (!number.empty()) {
            values.push_back(std::stoi(number));
            number.clear();
        }
    }
    return values;
}

}  // namespace lumivo::output::test
