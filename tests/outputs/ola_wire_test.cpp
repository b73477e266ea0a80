// SPDX-License-Identifier: GPL-3.0-or-later
// The OLA plug-in against a real olad with only its Dummy plug-in, read back over olad's HTTP server.
#include "support/capture.h"
#include "support/olad.h"
#include "support/wirefixture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <netinet/in.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <map>
#include <set>
#include <thread>

namespace lumivo::output::test {
namespace {

using namespace std::chrono_literals;

class OlaWireTest : public PluginWireTest {
protected:
    OlaWireTest() : PluginWireTest(LUMIVO_DMX_OLA_PLUGIN, "ola") {}

    void SetUp() override
    {
        if (!Olad::CanRun())
            GTEST_SKIP() << "olad cannot run here: root of a user namespace without an olad user";
    }

    // olad with the Dummy plug-in alone, its output port patched to universe 1 (the plug-in's default).
    bool StartOlad()
    {
        if (!olad_.Start("Dummy"))
            return false;
        const std::optional<int> device = olad_.DeviceId("Dummy");
        return device && olad_.Patch(*device, 0, 1, false);
    }

    bool UniverseShows(const std::vector<int>& values) const { return olad_.WaitForDmx(1, values); }

    Olad olad_{"dummy", {}};
};

TEST_F(OlaWireTest, ValuesReachTheUniverse)
{
    ASSERT_TRUE(StartOlad()) << olad_.Log();
    EXPECT_EQ(olad_.Devices().size(), 1u) << "only the Dummy plug-in may run";
    PluginLibrary& plugin = Connect();
    plugin.Send(1, 1);
    plugin.Send(2, 128);
    plugin.Send(3, 255);
    EXPECT_TRUE(UniverseShows({1, 128, 255})) << olad_.Log();
    plugin.Send(1, 77);
    EXPECT_TRUE(UniverseShows({77, 128, 255}));
    EXPECT_EQ(olad_.GetDmx(1).value_or(std::vector<int>{}).size(), 512u) << "a whole universe";
}

TEST_F(OlaWireTest, ConnectsWhenOladComesAndAgainAfterARestart)
{
    PluginLibrary& plugin = Connect();  // no olad yet: the plug-in keeps trying
    plugin.Send(1, 10);
    plugin.Send(2, 20);
    std::this_thread::sleep_for(1500ms);
    EXPECT_FALSE(HttpGet(9090, "/get_dmx?u=1")) << "the plug-in must not start olad itself";
    ASSERT_TRUE(StartOlad()) << olad_.Log();
    EXPECT_TRUE(UniverseShows({10, 20})) << olad_.Log();

    olad_.Stop();
    plugin.Send(1, 30);  // while olad is away
    std::this_thread::sleep_for(1500ms);
    ASSERT_TRUE(StartOlad()) << olad_.Log();
    EXPECT_TRUE(UniverseShows({30, 20})) << "the frame of the downtime arrives after the restart";
    plugin.Send(2, 40);
    EXPECT_TRUE(UniverseShows({30, 40})) << "later frames arrive too";
    plugin.Send(3, 50);
    EXPECT_TRUE(UniverseShows({30, 40, 50}));
}

TEST_F(OlaWireTest, AnOldLampPatchNoLongerMovesTheAddresses)
{
    WriteSettings("universe=1\nport=9010\nstart_address=10\nchannels_per_lamp=3\nlamp_count=3\n");
    ASSERT_TRUE(StartOlad()) << olad_.Log();
    PluginLibrary& plugin = Connect();
    plugin.Send(1, 200);
    plugin.Send(2, 100);
    plugin.Send(3, 50);
    plugin.Send(4, 7);
    EXPECT_TRUE(UniverseShows({200, 100, 50, 7})) << "each channel on its own address";
    EXPECT_EQ(ReadFile(SettingsFile()).find("start_address"), std::string::npos) << "the keys are gone";
}

// A daemon on olad's port that takes the connection and then reads nothing (hung, or stopped with
// SIGSTOP): the plug-in's writes block once the buffers are full. "Trennen" must still return within 1 s.
TEST_F(OlaWireTest, DisconnectReturnsWithinASecondFromADaemonThatNeverReads)
{
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    const int small = 1024;
    setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);  // accepted sockets inherit it
    const int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(9010);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 8), 0);

    PluginLibrary& plugin = Connect();
    SendBurst(plugin, 5.0);  // full frames as fast as the plug-in takes them, until the line is blocked
    const auto start = std::chrono::steady_clock::now();
    plugin.Destroy();
    connected_ = false;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("[ola] Trennen from a daemon that never reads: %.3f s\n", seconds);
    EXPECT_LT(seconds, 1.0);
    close(listener);
}

// What "systemctl restart olad" does to a running output: channel 1 is sent every 25 ms and its value
// changes once a second, olad ends (SIGTERM: it saves its patch and restores it when it starts again;
// SIGKILL: nothing is saved and the universe has to be patched anew) and starts again 1.5 s later. Every
// change from then on must reach the universe, checked at olad for more than ten changes.
class OlaRestartTest : public OlaWireTest, public ::testing::WithParamInterface<int> {
protected:
    // Drives channel 1 like a fading host until stopped; value() is the one of this second.
    class Driver {
    public:
        explicit Driver(PluginLibrary& plugin)
            : thread_([this, &plugin] {
                  const auto start = std::chrono::steady_clock::now();
                  while (!stop_) {
                      const auto second = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::steady_clock::now() - start);
                      value_ = 1 + static_cast<int>(second.count() % 250);
                      plugin.Send(1, value_);
                      std::this_thread::sleep_for(25ms);
                  }
              })
        {
        }
        ~Driver()
        {
            stop_ = true;
            thread_.join();
        }
        int value() const { return value_; }

    private:
        std::atomic<bool> stop_{false};
        std::atomic<int> value_{0};
        std::thread thread_;
    };
};

TEST_P(OlaRestartTest, EveryChangeArrivesAfterOladRestarts)
{
    ASSERT_TRUE(StartOlad()) << olad_.Log();
    PluginLibrary& plugin = Connect();
    Driver driver(plugin);
    ASSERT_TRUE(WaitUntil([&] {
        const auto dmx = olad_.GetDmx(1);
        return dmx && !dmx->empty() && dmx->front() > 0;
    })) << olad_.Log();

    olad_.Kill(GetParam());
    std::this_thread::sleep_for(1500ms);
    if (GetParam() == SIGTERM) {
        ASSERT_TRUE(olad_.Start("Dummy")) << olad_.Log();  // its saved patch brings universe 1 back
    } else {
        ASSERT_TRUE(StartOlad()) << olad_.Log();
    }

    // Sample olad for 14 s: the values it shows and the values sent meanwhile.
    std::set<int> sent, shown;
    int changes = 0, lastShown = -1;
    const auto end = std::chrono::steady_clock::now() + 14s;
    while (std::chrono::steady_clock::now() < end) {
        sent.insert(driver.value());
        const auto dmx = olad_.GetDmx(1);
        if (dmx && !dmx->empty()) {
            shown.insert(dmx->front());
            if (dmx->front() != lastShown && lastShown != -1)
                ++changes;
            lastShown = dmx->front();
        }
        std::this_thread::sleep_for(100ms);
    }
    std::printf("[olad restart, signal %d] %d changes shown at olad after the restart, %zu values sent\n",
                GetParam(), changes, sent.size());
    EXPECT_GT(changes, 10) << olad_.Log();
    // Each value of a whole second after the reconnection (the first two may still fall into the
    // reconnecting second, the last may be cut short) was shown at olad.
    std::vector<int> values(sent.begin(), sent.end());
    ASSERT_GT(values.size(), 4u);
    for (size_t i = 2; i + 1 < values.size(); ++i)
        EXPECT_TRUE(shown.count(values[i])) << "value " << values[i] << " never reached olad";
}

INSTANTIATE_TEST_SUITE_P(Signals, OlaRestartTest, ::testing::Values(SIGTERM, SIGKILL),
                         [](const auto& info) { return std::string(info.param == SIGTERM ? "Sigterm" : "Sigkill"); });

// A host that falls quiet while olad restarts: 191,64,64 every 25 ms for 3 s, nothing for 6 s, then
// 10,20,30 every 25 ms for 4 s; olad ends with SIGTERM at 3.5 s and starts again at 5 s. Only the
// keep-alive frames cross the restart, and the values sent after it must reach the universe.
TEST_F(OlaWireTest, ValuesAfterAQuietRestartArrive)
{
    ASSERT_TRUE(StartOlad()) << olad_.Log();
    PluginLibrary& plugin = Connect();
    const auto start = std::chrono::steady_clock::now();
    const auto at = [&](std::chrono::milliseconds offset) { return start + offset; };
    std::atomic<bool> stop{false};
    std::thread host([&] {
        const auto sendUntil = [&](std::chrono::steady_clock::time_point until, int a, int b, int c) {
            while (!stop && std::chrono::steady_clock::now() < until) {
                plugin.Send(1, a);
                plugin.Send(2, b);
                plugin.Send(3, c);
                std::this_thread::sleep_for(25ms);
            }
        };
        sendUntil(at(3000ms), 191, 64, 64);
        std::this_thread::sleep_until(at(9000ms));
        sendUntil(at(13000ms), 10, 20, 30);
    });
    const auto joinHost = [&] {
        stop = true;
        host.join();
    };

    std::this_thread::sleep_until(at(2900ms));
    const auto before = olad_.GetDmx(1);
    std::this_thread::sleep_until(at(3500ms));
    olad_.Kill(SIGTERM);
    std::this_thread::sleep_until(at(5000ms));
    const bool restarted = olad_.Start("Dummy");  // its saved patch brings universe 1 back
    if (!restarted)
        joinHost();
    ASSERT_TRUE(restarted) << olad_.Log();
    std::this_thread::sleep_until(at(9000ms));

    bool arrived = false;
    std::vector<int> last;
    while (std::chrono::steady_clock::now() < at(13000ms)) {
        const auto dmx = olad_.GetDmx(1);
        if (dmx && dmx->size() >= 3) {
            last.assign(dmx->begin(), dmx->begin() + 3);
            if (last == std::vector<int>{10, 20, 30}) {
                arrived = true;
                break;
            }
        }
        std::this_thread::sleep_for(50ms);
    }
    joinHost();
    ASSERT_TRUE(before.has_value());
    EXPECT_EQ(std::vector<int>(before->begin(), before->begin() + 3), (std::vector<int>{191, 64, 64}));
    EXPECT_TRUE(arrived) << "olad shows " << ::testing::PrintToString(last) << "\n" << olad_.Log();
}

// Something else on olad's port, answering every connection with junk (here an HTTP error, over and
// over). The plug-in must drop such a connection, wait longer before each new one, and keep lumivo.ola to
// a few lines a second. stderr is redirected to a file for the run, where the plug-in's log goes.
TEST_F(OlaWireTest, JunkListenerNeitherFloodsTheLogNorIsHammered)
{
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    const int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(9010);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 8), 0);
    std::atomic<bool> stop{false};
    std::atomic<int> connections{0};
    std::thread junk([&] {
        const std::string reply = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
        std::vector<int> peers;
        while (!stop) {
            pollfd wait{listener, POLLIN, 0};
            if (poll(&wait, 1, 10) == 1) {
                const int peer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (peer >= 0) {
                    peers.push_back(peer);
                    ++connections;
                }
            }
            for (int peer : peers) {
                char discard[4096];
                while (recv(peer, discard, sizeof discard, 0) > 0) {
                }
                send(peer, reply.data(), reply.size(), MSG_NOSIGNAL);
            }
        }
        for (int peer : peers)
            close(peer);
    });

    TempDir logDir{"lumivo-ola-log"};
    const std::filesystem::path logFile = logDir.path() / "stderr.txt";
    std::fflush(stderr);
    const int savedStderr = dup(2);
    const int logFd = open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(logFd, 0);
    dup2(logFd, 2);
    close(logFd);

    constexpr double kSeconds = 10;
    PluginLibrary& plugin = Connect();
    plugin.Send(1, 191);
    std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
    plugin.Destroy();
    connected_ = false;
    std::fflush(stderr);
    dup2(savedStderr, 2);
    close(savedStderr);
    stop = true;
    junk.join();
    close(listener);

    const std::string log = ReadFile(logFile);
    std::istringstream lines(log);
    std::string line;
    int olaLines = 0, otherLines = 0;
    bool countsLeftOut = false;
    while (std::getline(lines, line)) {
        if (line.rfind("lumivo.ola:", 0) == 0)
            ++olaLines;
        else
            ++otherLines;
        countsLeftOut = countsLeftOut || line.find("messages left out") != std::string::npos;
    }
    std::printf("[ola junk listener] %d lumivo.ola lines, %d other lines, %d connections in %.0f s%s\n", olaLines,
                otherLines, connections.load(), kSeconds, countsLeftOut ? ", some left out and counted" : "");
    EXPECT_LE(olaLines, 3 * (static_cast<int>(kSeconds) + 1)) << log.substr(0, 4000);
    EXPECT_LE(otherLines, 5) << log.substr(0, 4000);
    EXPECT_GE(connections.load(), 2) << "the plug-in tries again";
    // Back-off from 1 s doubling: connections at about 0, 1, 3 and 7 s; a fixed 1 s retry would make ten.
    EXPECT_LE(connections.load(), 5);
}

// OLA's RPC messages start with a little-endian word: version in the top 4 bits, size in the low 28.
std::vector<double> RpcMessageTimes(const std::vector<Capture::Row>& segments)
{
    std::vector<double> times;
    std::map<std::string, std::vector<int>> pending;  // bytes of a message not yet complete, per stream
    for (const auto& segment : segments) {
        std::vector<int>& bytes = pending[segment.at("tcp.stream")];
        const std::vector<int> payload = HexBytes(segment.at("tcp.payload"));
        bytes.insert(bytes.end(), payload.begin(), payload.end());
        while (bytes.size() >= 4) {
            const uint32_t header = static_cast<uint32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | bytes[3] << 24);
            const size_t size = header & 0x0FFFFFFF;
            if (bytes.size() < 4 + size)
                break;
            times.push_back(std::stod(segment.at("frame.time_epoch")));
            bytes.erase(bytes.begin(), bytes.begin() + static_cast<long>(4 + size));
        }
    }
    return times;
}

TEST_F(OlaWireTest, RateStaysAtMost44AndTheUniverseIsRefreshedWhileIdle)
{
    ASSERT_TRUE(StartOlad()) << olad_.Log();
    Capture capture("tcp dst port 9010");
    ASSERT_TRUE(capture.Capturing());
    PluginLibrary& plugin = Connect();
    std::this_thread::sleep_for(300ms);
    const RateRun run = RunRateLoads(plugin, 3s);
    plugin.Destroy();
    capture.Stop();

    const std::vector<double> times =
        RpcMessageTimes(capture.Decode("tcp.len > 0", {"tcp.stream", "tcp.payload", "frame.time_epoch"}));
    const LoadRates rates = MeasureRates("OLA", times, run);

    EXPECT_LE(rates.steady.frames, 44 * rates.steady.seconds + 2);
    EXPECT_GE(rates.steady.frames, run.hostChanges / 2);
    EXPECT_LE(rates.burst.frames, 44 * rates.burst.seconds + 2);
    EXPECT_GE(rates.burst.perSecond, 20);
    EXPECT_GE(rates.idle.frames, 2);
    EXPECT_LE(rates.idle.longestGap, 2.0);
}

}  // namespace
}  // namespace lumivo::output::test
