// SPDX-License-Identifier: GPL-3.0-or-later
// The USB Pro plug-in writing to a pseudo-terminal that stands in for the widget. The test reads the far
// (master) side; the plug-in's device path is a symbolic link, as udev's /dev/serial/by-id names are, so
// that a "re-plugged" widget (a new pty pair) appears under the same name.
#include "support/wirefixture.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

namespace lumivo::output::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The widget's side: reads what the plug-in writes and cuts it into label-6 messages.
class FakeWidget {
public:
    FakeWidget(const fs::path& link) : link_(link)
    {
        int slave = -1;
        if (openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0)
            return;
        fs::remove(link);
        fs::create_symlink(ttyname(slave), link);
        close(slave);  // the plug-in opens it again by name
        fcntl(master_, F_SETFL, O_NONBLOCK);
    }
    ~FakeWidget() { Unplug(); }
    bool Ok() const { return master_ >= 0; }
    // Removes the name as udev does, before the pty goes: the kernel hands its number to the next
    // pty opened on the machine, and a name left behind would lead the plug-in to that one.
    void Unplug()
    {
        if (master_ >= 0) {
            std::error_code ignored;
            fs::remove(link_, ignored);
            close(master_);
        }
        master_ = -1;
    }

    // Reads for up to timeout; returns every complete message, checked byte for byte against the layout.
    // Bytes that do not form a message make the test fail.
    std::vector<std::vector<uint8_t>> Read(std::chrono::milliseconds timeout)
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 20) > 0 && (p.revents & POLLIN)) {
                uint8_t chunk[4096];
                const ssize_t n = read(master_, chunk, sizeof chunk);
                if (n > 0)
                    bytes_.insert(bytes_.end(), chunk, chunk + n);
            }
        }
        return Split();
    }

    // Reads until a message satisfies pred (or the generous timeout ends).
    template <typename Pred>
    bool ReadUntil(Pred pred, std::chrono::milliseconds timeout = 15s)
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end)
            for (const auto& message : Read(50ms))
                if (pred(message))
                    return true;
        return false;
    }

private:
    std::vector<std::vector<uint8_t>> Split()
    {
        std::vector<std::vector<uint8_t>> messages;
        size_t at = 0;
        while (bytes_.size() - at >= 4) {
            EXPECT_EQ(bytes_[at], 0x7E) << "message start";
            EXPECT_EQ(bytes_[at + 1], 6) << "label";
            const size_t length = bytes_[at + 2] | bytes_[at + 3] << 8;
            if (bytes_.size() - at < length + 5)
                break;
            std::vector<uint8_t> message(bytes_.begin() + static_cast<long>(at),
                                         bytes_.begin() + static_cast<long>(at + length + 5));
            EXPECT_EQ(message.back(), 0xE7) << "message end";
            EXPECT_EQ(message[4], 0) << "DMX start code";
            messages.push_back(std::move(message));
            at += length + 5;
        }
        bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<long>(at));
        return messages;
    }

    fs::path link_;
    int master_ = -1;
    std::vector<uint8_t> bytes_;
};

// channel is 1-based; message holds 0x7E, 6, LSB, MSB, start code, channels..., 0xE7.
int Channel(const std::vector<uint8_t>& message, int channel)
{
    const size_t at = 4 + static_cast<size_t>(channel);
    return at + 1 < message.size() ? message[at] : -1;
}

class UsbProPtyTest : public PluginWireTest {
protected:
    UsbProPtyTest() : PluginWireTest(LUMIVO_DMX_USBPRO_PLUGIN, "usbpro")
    {
        WriteSettings("device=" + device_.string() + "\n");
    }

    // Waits until the plug-in reports that it tried to open the device and found none: from then on
    // it is retrying, which is what a widget plugged in (again) must meet.
    void WaitUntilReportedMissing(const PluginLibrary& plugin)
    {
        const std::string expected = "Fehler: Das Gerät " + device_.string() + " wurde nicht gefunden.";
        std::optional<PluginStatus> status;
        const bool reported = WaitUntil([&] {
            status = plugin.Status();
            return status && status->level == LUMIVO_STATUS_ERROR && status->text.rfind(expected, 0) == 0;
        });
        ASSERT_TRUE(status.has_value()) << "no DLLGetStatus";
        ASSERT_TRUE(reported) << "status: " << status->text;
    }

    TempDir devDir_{"lumivo-dev"};
    fs::path device_ = devDir_.path() / "ttyUSB-widget";
};

TEST_F(UsbProPtyTest, WritesLabel6MessagesByteForByteInRawMode)
{
    FakeWidget widget(device_);
    ASSERT_TRUE(widget.Ok());
    PluginLibrary& plugin = Connect();
    // Bytes a cooked terminal would change: newline, carriage return, XON/XOFF, interrupt, DEL.
    const std::vector<int> values{0x0A, 0x0D, 0x11, 0x13, 0x03, 0x7F, 0xE7, 0x7E, 0xFF};
    for (size_t i = 0; i < values.size(); ++i)
        plugin.Send(static_cast<int>(i) + 1, values[i]);

    std::vector<uint8_t> expected{0x7E, 6, 25, 0, 0};
    for (int v : values) expected.push_back(static_cast<uint8_t>(v));
    while (expected.size() < 5 + 24) expected.push_back(0);  // padded to the widget's minimum of 24 channels
    expected.push_back(0xE7);
    EXPECT_TRUE(widget.ReadUntil([&](const std::vector<uint8_t>& message) { return message == expected; }));
}

TEST_F(UsbProPtyTest, FullFrameWhenChannel512IsUsed)
{
    FakeWidget widget(device_);
    ASSERT_TRUE(widget.Ok());
    PluginLibrary& plugin = Connect();
    plugin.Send(512, 99);
    EXPECT_TRUE(widget.ReadUntil([](const std::vector<uint8_t>& message) {
        return message.size() == 518 && message[2] == (513 & 0xFF) && message[3] == (513 >> 8) &&
               Channel(message, 512) == 99;
    }));
}

TEST_F(UsbProPtyTest, SurvivesUnplugAndReopensWhenTheDeviceReturns)
{
    auto widget = std::make_unique<FakeWidget>(device_);
    ASSERT_TRUE(widget->Ok());
    PluginLibrary& plugin = Connect();
    plugin.Send(1, 10);
    ASSERT_TRUE(widget->ReadUntil([](const auto& m) { return Channel(m, 1) == 10; }));

    widget.reset();  // unplugged: the plug-in's writes fail, the name and the pty vanish
    plugin.Send(1, 20);
    ASSERT_NO_FATAL_FAILURE(WaitUntilReportedMissing(plugin));
    plugin.Send(2, 30);

    widget = std::make_unique<FakeWidget>(device_);  // plugged in again
    ASSERT_TRUE(widget->Ok());
    EXPECT_TRUE(widget->ReadUntil([](const auto& m) { return Channel(m, 1) == 20 && Channel(m, 2) == 30; }));
    plugin.Send(3, 40);
    EXPECT_TRUE(widget->ReadUntil([](const auto& m) { return Channel(m, 3) == 40; }));
}

TEST_F(UsbProPtyTest, WaitsForADeviceThatIsMissingAtStart)
{
    PluginLibrary& plugin = Connect();
    plugin.Send(1, 5);
    ASSERT_NO_FATAL_FAILURE(WaitUntilReportedMissing(plugin));
    FakeWidget widget(device_);
    ASSERT_TRUE(widget.Ok());
    EXPECT_TRUE(widget.ReadUntil([](const auto& m) { return Channel(m, 1) == 5; }));
}

TEST_F(UsbProPtyTest, RateStaysAtMost44)
{
    FakeWidget widget(device_);
    ASSERT_TRUE(widget.Ok());
    PluginLibrary& plugin = Connect();
    widget.Read(300ms);
    std::thread burst([&] { SendBurst(plugin, 2.0); });
    const auto start = std::chrono::steady_clock::now();
    const size_t frames = widget.Read(2000ms).size();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    burst.join();
    std::printf("[rate] USB Pro, burst (1000 changes/s): %zu frames in %.2f s = %.1f frames/s\n", frames, seconds,
                frames / seconds);
    EXPECT_LE(frames, 44 * seconds + 2);
    EXPECT_GE(frames / seconds, 20);
}

// The sender thread by its name.
pid_t SenderThread()
{
    DIR* tasks = opendir("/proc/self/task");
    pid_t found = -1;
    while (dirent* entry = tasks ? readdir(tasks) : nullptr) {
        if (entry->d_name[0] == '.')
            continue;
        if (ReadFile(std::string("/proc/self/task/") + entry->d_name + "/comm") == "lumivo-output\n")
            found = std::stoi(entry->d_name);
    }
    if (tasks)
        closedir(tasks);
    return found;
}

// The system call the thread sits in (its number, as /proc shows it), or -1.
long SystemCallOf(pid_t thread)
{
    const std::string text = ReadFile("/proc/self/task/" + std::to_string(thread) + "/syscall");
    return text.empty() || text[0] < '0' || text[0] > '9' ? -1 : std::stol(text);
}

// A widget that takes nothing: the plug-in waits for it to take the message. "Trennen" must still return
// within a second, wherever in that wait it comes.
TEST_F(UsbProPtyTest, DisconnectReturnsWithinASecondFromADeviceThatNeverReads)
{
    FakeWidget widget(device_);
    ASSERT_TRUE(widget.Ok());
    for (int round = 0; round < 4; ++round) {
        PluginLibrary& plugin = Connect();
        for (int value = 0; value < 40; ++value) {  // full frames until the line is full
            plugin.Send(512, value);
            std::this_thread::sleep_for(25ms);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(150 * round));
        const auto start = std::chrono::steady_clock::now();
        plugin.Destroy();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("[usbpro] Trennen from a device that never reads: %.3f s\n", seconds);
        EXPECT_LT(seconds, 1.0);
        connected_ = false;
    }

    // The worst moment: right when the plug-in, after a pause, starts waiting for the full line.
    PluginLibrary& plugin = Connect();
    std::atomic<bool> feeding{true};
    std::thread feeder([&] {
        for (int value = 0; feeding; value = (value + 1) % 256) {
            plugin.Send(512, value);
            std::this_thread::sleep_for(25ms);
        }
    });
    std::this_thread::sleep_for(200ms);
    const pid_t sender = SenderThread();
    bool paused = false, caught = false;
    const auto end = std::chrono::steady_clock::now() + 8s;
    while (!caught && std::chrono::steady_clock::now() < end) {
        const long call = SystemCallOf(sender);
        if (call == SYS_futex)
            paused = true;  // the retry pause
        else if (call == SYS_poll && paused)
            caught = true;
        else
            std::this_thread::sleep_for(1ms);
    }
    feeding = false;
    feeder.join();
    EXPECT_TRUE(caught) << "the plug-in never paused and then waited for the device";
    const auto start = std::chrono::steady_clock::now();
    plugin.Destroy();
    connected_ = false;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("[usbpro] Trennen right as the plug-in starts waiting: %.3f s\n", seconds);
    EXPECT_LT(seconds, 1.0);
}

void IgnoreSignal(int) {}

// Signals that interrupt the wait for the device (EINTR) are no unplug: the message is finished, not cut
// off, and nothing is reopened.
TEST_F(UsbProPtyTest, SignalsWhileWaitingForTheDeviceAreNoUnplug)
{
    struct sigaction action{};
    action.sa_handler = IgnoreSignal;  // no SA_RESTART: poll returns EINTR
    struct sigaction previous{};
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
    FakeWidget widget(device_);
    ASSERT_TRUE(widget.Ok());
    PluginLibrary& plugin = Connect();
    plugin.Send(512, 1);
    ASSERT_TRUE(widget.ReadUntil([](const auto& m) { return Channel(m, 512) == 1; }));
    const pid_t sender = SenderThread();
    ASSERT_GT(sender, 0);

    // The widget stops reading for about 0.95 s: the line is full after some 0.7 s, and the plug-in then waits
    // (less than its patience of a second) while signals rain on the sender.
    std::atomic<bool> stop{false};
    std::thread signaller([&] {
        while (!stop) {
            syscall(SYS_tgkill, getpid(), sender, SIGUSR1);
            std::this_thread::sleep_for(2ms);
        }
    });
    for (int value = 2; value < 40; ++value) {
        plugin.Send(512, value);
        std::this_thread::sleep_for(25ms);
    }
    stop = true;
    signaller.join();
    // Every message read from now on is whole (FakeWidget checks each byte), and the last value arrives.
    EXPECT_TRUE(widget.ReadUntil([](const auto& m) { return Channel(m, 512) == 39; }));
    plugin.Destroy();
    connected_ = false;
    sigaction(SIGUSR1, &previous, nullptr);
}

}  // namespace
}  // namespace lumivo::output::test
