// SPDX-License-Identifier: GPL-3.0-or-later
// "Enttec DMX USB Pro": label 6 messages to a serial device in raw mode.
#include "outputs/common/configdialog.h"
#include "outputs/common/entrypoints.h"
#include "outputs/common/outputplugin.h"
#include "outputs/common/texts.h"
#include "outputs/usbpro/usbproframe.h"

#include <QLineEdit>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace lumivo::output {
namespace {

const char* const kDefaultDevice = "/dev/ttyUSB0";
const SettingDefault kDefaults[] = {{"device", kDefaultDevice}};
// A device that takes no data for this long counts as gone.
constexpr std::chrono::milliseconds kWriteTimeout{1000};
// The wait for the device is cut into slices this long, so that a stop is noticed within one.
constexpr int kPollSliceMs = 50;

std::string BusyText(const std::string& device)
{
    return "Das Gerät " + device + " wird bereits von einem anderen Programm benutzt (zum Beispiel von olad "
           "mit seinem USB-Serial-Plugin). Bitte das andere Programm beenden oder dort das Gerät freigeben.";
}

class UsbProOutput : public Output {
public:
    UsbProOutput(std::string device, SenderClock clock) : device_(std::move(device)), clock_(std::move(clock)) {}
    ~UsbProOutput() override { Close(); }

    bool Open(std::string& error) override
    {
        // O_NONBLOCK: neither the open nor a write may hang on a device that does not answer.
        const int fd = ::open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            const int err = errno;
            if (err == EBUSY)
                error = BusyText(device_);
            else if (err == ENOENT || err == ENODEV || err == ENXIO)
                error = "Das Gerät " + device_ + " wurde nicht gefunden. Ist das DMX USB Pro angeschlossen?";
            else if (err == EACCES || err == EPERM)
                error = "Kein Zugriff auf " + device_ + " (Benutzer in der Gruppe \"dialout\"?).";
            else
                error = "Das Gerät " + device_ + " lässt sich nicht öffnen: " + ErrnoText(err) + ".";
            return false;
        }
        termios tio{};
        if (tcgetattr(fd, &tio) != 0) {
            error = device_ + " ist kein serielles Gerät.";
            ::close(fd);
            return false;
        }
        // Ours alone: programs that lock (flock) or open the device after us are turned away, and one that
        // holds it already turns us away, instead of both writing into the same line.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            error = errno == EWOULDBLOCK ? BusyText(device_)
                                         : "Das Gerät " + device_ + " lässt sich nicht sperren: " + ErrnoText(errno) + ".";
            ::close(fd);
            return false;
        }
        if (::ioctl(fd, TIOCEXCL) != 0) {
            error = "Das Gerät " + device_ + " lässt sich nicht exklusiv öffnen: " + ErrnoText(errno) + ".";
            ::close(fd);
            return false;
        }
        cfmakeraw(&tio);
        tio.c_cflag |= CLOCAL | CREAD;
        tio.c_cc[VMIN] = 0;
        tio.c_cc[VTIME] = 0;
        cfsetispeed(&tio, B115200);
        cfsetospeed(&tio, B115200);
        if (tcsetattr(fd, TCSANOW, &tio) != 0) {
            error = "Das Gerät " + device_ + " lässt sich nicht einstellen: " + ErrnoText(errno) + ".";
            ::close(fd);
            return false;
        }
        tcflush(fd, TCIOFLUSH);
        fd_ = fd;
        return true;
    }

    bool Send(const DmxFrame& frame, std::string& error) override
    {
        const std::vector<uint8_t> message = BuildUsbProDmx(frame.data.data(), frame.used);
        size_t done = 0;
        while (done < message.size()) {
            const ssize_t n = ::write(fd_, message.data() + done, message.size() - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EAGAIN) {
                // Finish the message, or its rest would be read as the start of the next one.
                const WaitResult wait = WaitWritable();
                if (wait == WaitResult::Ready)
                    continue;
                if (wait == WaitResult::Stopped) {
                    error = "Angehalten.";
                    return false;
                }
                if (wait == WaitResult::TimedOut) {
                    error = "Das Gerät " + device_ + " nimmt keine Daten an.";
                    return false;
                }
            }
            error = "Die Verbindung zum Gerät " + device_ + " ist unterbrochen (abgezogen?).";
            return false;
        }
        return true;
    }

    void Close() override
    {
        if (fd_ >= 0) {
            tcflush(fd_, TCOFLUSH);  // a close would otherwise wait for the bytes a stuck device never takes
            ::close(fd_);
        }
        fd_ = -1;
    }

    std::string Describe() const override { return "Sendet an " + device_ + "."; }

private:
    enum class WaitResult { Ready, TimedOut, Stopped, Gone };

    // Waits until the device takes data again, at most kWriteTimeout. A signal that interrupts the wait
    // (EINTR) is not an unplug; a stop ends the wait within one slice.
    WaitResult WaitWritable() const
    {
        const auto deadline = clock_() + kWriteTimeout;
        while (!StopRequested()) {
            pollfd waitFor{fd_, POLLOUT, 0};
            const int ready = ::poll(&waitFor, 1, kPollSliceMs);
            if (ready < 0 && errno != EINTR)
                return WaitResult::Gone;
            if (ready > 0)
                return waitFor.revents & (POLLERR | POLLHUP | POLLNVAL) ? WaitResult::Gone : WaitResult::Ready;
            if (clock_() >= deadline)
                return WaitResult::TimedOut;
        }
        return WaitResult::Stopped;
    }

    std::string device_;
    SenderClock clock_;
    int fd_ = -1;
};

class UsbProPlugin : public OutputPlugin {
public:
    UsbProPlugin()
        : OutputPlugin({"Enttec DMX USB Pro", LUMIVO_OUTPUT_VERSION, "usbpro",
                        "Gibt die DMX-Kanäle über ein Enttec DMX USB Pro (oder ein kompatibles Gerät) "
                        "aus: bei Änderungen höchstens 44 Bilder pro Sekunde, sonst eines pro Sekunde. "
                        "Wird das Gerät abgezogen, öffnet das Plugin es wieder, sobald es zurück ist.",
                        std::chrono::seconds(1), kDefaults})
    {
    }

protected:
    std::unique_ptr<Output> MakeOutput(const Settings& settings) override
    {
        return std::make_unique<UsbProOutput>(settings.Get("device", kDefaultDevice), Clock());
    }

    DialogReader BuildDialog(ConfigDialog& dialog, const Settings& settings) override
    {
        auto* device = new QLineEdit(QString::fromStdString(settings.Get("device", kDefaultDevice)));
        dialog.AddRow(QString::fromUtf8("Serielles Gerät:"), device, "device");
        dialog.AddNote(QString::fromUtf8("Zum Beispiel /dev/ttyUSB0 oder ein fester Name unter "
                                         "/dev/serial/by-id/, der auch nach dem Umstecken gleich bleibt."));
        return [device](Settings& edited, QString& error) {
            const QString path = device->text().trimmed();
            if (!path.startsWith('/')) {
                error = QString::fromUtf8("Bitte den vollständigen Pfad des Geräts angeben (z. B. /dev/ttyUSB0).");
                return false;
            }
            edited.Set("device", path.toStdString());
            return true;
        };
    }
};

}  // namespace
}  // namespace lumivo::output

LUMIVO_OUTPUT_ENTRY_POINTS(lumivo::output::UsbProPlugin, "Enttec DMX USB Pro");
