// SPDX-License-Identifier: GPL-3.0-or-later
// "OLA": hands the channels to a universe of a running olad through OLA's streaming client.
#include "outputs/common/configdialog.h"
#include "outputs/common/entrypoints.h"
#include "outputs/common/outputplugin.h"

#include <ola/Callback.h>
#include <ola/Clock.h>
#include <ola/DmxBuffer.h>
#include <ola/Logging.h>
#include <ola/client/ClientArgs.h>
#include <ola/client/ClientTypes.h>
#include <ola/client/OlaClient.h>
#include <ola/io/SelectServer.h>
#include <ola/network/IPV4Address.h>
#include <ola/network/SocketAddress.h>
#include <ola/network/TCPSocket.h>

#include <QLoggingCategory>
#include <QSpinBox>

#include <atomic>
#include <climits>
#include <mutex>
#include <optional>
#include <utility>

Q_LOGGING_CATEGORY(lcOla, "lumivo.ola")

namespace lumivo::output {
namespace {

constexpr int kDefaultUniverse = 1;
constexpr int kDefaultRpcPort = 9010;
// What the settings and the dialog both accept (a spin box holds an int).
constexpr long kMaxUniverse = INT_MAX;
const SettingDefault kDefaults[] = {{"universe", "1"}, {"port", "9010"}};
// olad's universes are checked again this often while frames go out.
constexpr auto kUniverseCheckInterval = std::chrono::seconds(5);
// An olad that does not answer the check within this time is taken for gone: a connection that takes
// frames but leads nowhere (a daemon that stopped reading it) is dropped and made anew.
constexpr auto kAnswerTimeout = std::chrono::seconds(3);
// After a connection that led to no working olad (junk, no answer), the next one waits this long, doubled
// each time up to the cap, so a stray listener on the port costs neither CPU nor log.
constexpr auto kFirstBackOff = std::chrono::seconds(1);
constexpr auto kMaxBackOff = std::chrono::seconds(30);

// At most this many lumivo.ola lines a second: anything on olad's port (a stray listener answering junk)
// can make OLA's client warn thousands of times a second. The lines left out are counted and their number
// is named with the next line let through.
constexpr int kLogLinesPerSecond = 3;

class OlaLog {
public:
    static OlaLog& Instance()
    {
        static OlaLog log;
        return log;
    }

    void SetClock(SenderClock clock)
    {
        std::lock_guard lock(mutex_);
        clock_ = std::move(clock);
    }

    void Write(bool warning, const QString& text)
    {
        std::unique_lock lock(mutex_);
        const SteadyClock::time_point now = clock_ ? clock_() : SteadyClock::now();
        if (now - windowStart_ >= std::chrono::seconds(1)) {
            windowStart_ = now;
            inWindow_ = 0;
        }
        if (inWindow_ >= kLogLinesPerSecond) {
            ++leftOut_;
            return;
        }
        ++inWindow_;
        const uint64_t leftOut = std::exchange(leftOut_, 0);
        lock.unlock();
        const QString line =
            leftOut ? text + QStringLiteral(" (%1 earlier lumivo.ola messages left out)").arg(leftOut) : text;
        if (warning)
            qCWarning(lcOla).noquote() << line;
        else
            qCInfo(lcOla).noquote() << line;
    }

    // Counts OLA's own warnings, so that an output notices those its calls into OLA caused.
    uint64_t OlaWarnings() const { return olaWarnings_.load(); }
    void CountOlaWarning() { ++olaWarnings_; }

private:
    std::mutex mutex_;
    SenderClock clock_;
    SteadyClock::time_point windowStart_{};
    int inWindow_ = 0;
    uint64_t leftOut_ = 0;
    std::atomic<uint64_t> olaWarnings_{0};
};

// OLA's own log lines go to the plug-in's log instead of stderr.
class OlaLogSink : public ola::LogDestination {
public:
    void Write(ola::log_level level, const std::string& line) override
    {
        const bool warning = level <= ola::OLA_LOG_WARN;
        if (warning)
            OlaLog::Instance().CountOlaWarning();
        OlaLog::Instance().Write(warning, QString::fromStdString(line).trimmed());
    }
};

void RouteOlaLogging()
{
    static std::once_flag once;
    std::call_once(once, [] { ola::InitLogging(ola::OLA_LOG_WARN, new OlaLogSink); });
}

// The whole universe goes to olad through OLA's client on a connection of its own. olad throws away the
// data for a universe that does not exist, and a universe without an output port reaches no lamp, so the
// list of universes is read after connecting and then every few seconds.
class OlaOutput : public Output {
public:
    OlaOutput(unsigned universe, uint16_t port, SenderClock clock)
        : universe_(universe), port_(port), clock_(std::move(clock))
    {
    }
    ~OlaOutput() override { Close(); }

    bool Open(std::string& error) override
    {
        RouteOlaLogging();
        if (clock_() < notBefore_) {
            error = backOffText_;
            return false;
        }
        socket_.reset(ola::network::TCPSocket::Connect(
            ola::network::IPV4SocketAddress(ola::network::IPV4Address::Loopback(), port_)));
        if (!socket_) {
            error = "Der OLA-Dienst (olad) ist nicht erreichbar (127.0.0.1:" + std::to_string(port_) +
                    "). Bitte olad starten; das Plugin verbindet sich dann von selbst.";
            return false;
        }
        socket_->SetNoDelay();
        select_ = std::make_unique<ola::io::SelectServer>();
        client_ = std::make_unique<ola::client::OlaClient>(socket_.get());
        closed_ = false;
        if (!client_->Setup() || !select_->AddReadDescriptor(socket_.get())) {
            Close();
            error = "Die Verbindung zum OLA-Dienst (olad) ließ sich nicht einrichten.";
            return false;
        }
        client_->SetCloseHandler(ola::NewSingleCallback(this, &OlaOutput::Closed));
        problem_.clear();
        // The first answer is waited for (briefly), so the status is right from the first frame on.
        RequestUniverses();
        const auto until = clock_() + std::chrono::seconds(1);
        while (checking_ && !closed_ && !StopRequested() && clock_() < until)
            if (!Poll(ola::TimeInterval(0, 50000)))
                return Broken(error);
        if (closed_) {
            Close();
            error = LostText();
            return false;
        }
        return true;
    }

    // The whole universe, so that olad's outputs see a full frame whatever the host has set so far.
    bool Send(const DmxFrame& frame, std::string& error) override
    {
        if (!client_) {
            error = LostText();
            return false;
        }
        if (!Poll(ola::TimeInterval(0, 0)))  // takes in answers and notices a connection that olad closed
            return Broken(error);
        if (checking_ && clock_() - checkSent_ > kAnswerTimeout) {
            OlaLog::Instance().Write(true, QStringLiteral("olad did not answer within %1 s; reconnecting")
                                               .arg(std::chrono::seconds(kAnswerTimeout).count()));
            Close();
            BackOff("Der OLA-Dienst (olad) antwortet nicht.");
            error = backOffText_;
            return false;
        }
        if (!closed_) {
            if (!checking_ && clock_() >= nextCheck_)
                RequestUniverses();
            const ola::DmxBuffer data(frame.data.data(), kDmxChannels);
            client_->SendDMX(universe_, data, ola::client::SendDMXArgs());
            if (!Poll(ola::TimeInterval(0, 0)))
                return Broken(error);
        }
        if (closed_) {
            Close();
            error = LostText();
            return false;
        }
        return true;
    }

    void Close() override
    {
        if (select_ && socket_)
            select_->RemoveReadDescriptor(socket_.get());
        if (client_)
            client_->Stop();
        client_.reset();
        select_.reset();
        socket_.reset();
        checking_ = false;
    }

    std::string Describe() const override
    {
        return "Verbunden mit olad (127.0.0.1:" + std::to_string(port_) + "), sendet an Universum " +
               std::to_string(universe_) + ".";
    }

    std::string Problem() const override { return problem_; }
    // Every failure here is olad missing, gone or silent: the plug-in waits for it.
    std::string WaitingFor() const override { return "olad (127.0.0.1:" + std::to_string(port_) + ")"; }

private:
    std::string LostText() const
    {
        return "Die Verbindung zum OLA-Dienst (olad) ist abgebrochen. Das Plugin verbindet sich wieder, "
               "sobald olad läuft.";
    }

    void Closed() { closed_ = true; }

    // One pass of OLA's loop; false when OLA warned meanwhile, i.e. what came from the port was no olad
    // speaking its protocol (OLA's reader would otherwise warn on every pass).
    bool Poll(const ola::TimeInterval& wait)
    {
        const uint64_t before = OlaLog::Instance().OlaWarnings();
        select_->RunOnce(wait);
        return OlaLog::Instance().OlaWarnings() == before || closed_;
    }

    bool Broken(std::string& error)
    {
        Close();
        BackOff("Auf 127.0.0.1:" + std::to_string(port_) + " antwortet kein OLA-Dienst (olad) in seinem Protokoll.");
        OlaLog::Instance().Write(true, QStringLiteral("127.0.0.1:%1 does not speak olad's protocol; next try in %2 s")
                                           .arg(port_)
                                           .arg(std::chrono::duration<double>(backOff_).count()));
        error = backOffText_;
        return false;
    }

    // The next connection waits, longer after each one that led nowhere; reason is German, for the status.
    void BackOff(const std::string& reason)
    {
        backOff_ = backOff_.count() == 0 ? std::chrono::duration_cast<std::chrono::milliseconds>(kFirstBackOff)
                                         : std::min<std::chrono::milliseconds>(backOff_ * 2, kMaxBackOff);
        notBefore_ = clock_() + backOff_;
        backOffText_ = reason + " Das Plugin versucht es in " +
                       std::to_string(std::chrono::duration_cast<std::chrono::seconds>(backOff_).count()) +
                       " s wieder.";
    }

    void RequestUniverses()
    {
        checking_ = true;
        checkSent_ = clock_();
        nextCheck_ = checkSent_ + kUniverseCheckInterval;
        client_->FetchUniverseList(ola::NewSingleCallback(this, &OlaOutput::UniversesArrived));
    }

    void UniversesArrived(const ola::client::Result& result, const std::vector<ola::client::OlaUniverse>& list)
    {
        checking_ = false;
        backOff_ = {};  // olad answered: a later failure starts the back-off afresh
        if (!result.Success()) {
            OlaLog::Instance().Write(
                true, QStringLiteral("olad did not list its universes: %1").arg(QString::fromStdString(result.Error())));
            return;
        }
        const std::string id = std::to_string(universe_);
        const std::string fix = " Abhilfe: \"ola_patch --device <Gerät> --port <Port> --universe " + id +
                                "\" (die Geräte und Ports zeigt \"ola_dev_info\"), oder im Plugin das "
                                "Universum wählen, das in olad einen Ausgang hat.";
        problem_.clear();
        for (const ola::client::OlaUniverse& universe : list) {
            if (universe.Id() != universe_)
                continue;
            if (universe.OutputPortCount() == 0)
                problem_ = "Universum " + id + " hat in olad keinen Ausgang: die Werte erreichen keine Leuchte." +
                           fix;
            return;
        }
        problem_ = "Universum " + id + " gibt es in olad nicht: olad verwirft alle Werte." + fix;
    }

    unsigned universe_;
    uint16_t port_;
    std::unique_ptr<ola::network::TCPSocket> socket_;
    std::unique_ptr<ola::io::SelectServer> select_;
    std::unique_ptr<ola::client::OlaClient> client_;
    bool closed_ = false;
    bool checking_ = false;
    SenderClock clock_;
    SteadyClock::time_point checkSent_{};
    SteadyClock::time_point nextCheck_{};
    std::chrono::milliseconds backOff_{};
    SteadyClock::time_point notBefore_ = SteadyClock::time_point::min();
    std::string backOffText_;
    std::string problem_;
};

class OlaPlugin : public OutputPlugin {
public:
    OlaPlugin()
        : OutputPlugin({"OLA", LUMIVO_OUTPUT_VERSION, "ola",
                        "Gibt die DMX-Kanäle an ein Universum des laufenden OLA-Dienstes (olad) weiter, "
                        "der sie an seine Geräte ausgibt. Das Plugin startet olad nicht selbst; ist "
                        "olad nicht erreichbar, verbindet es sich, sobald olad läuft.",
                        std::chrono::seconds(1), kDefaults})
    {
    }

protected:
    std::unique_ptr<Output> MakeOutput(const Settings& settings) override
    {
        OlaLog::Instance().SetClock(Clock());
        return std::make_unique<OlaOutput>(
            static_cast<unsigned>(settings.GetInt("universe", kDefaultUniverse, 0, kMaxUniverse)),
            static_cast<uint16_t>(settings.GetInt("port", kDefaultRpcPort, 1, 65535)), Clock());
    }

    DialogReader BuildDialog(ConfigDialog& dialog, const Settings& settings) override
    {
        auto* universe = new QSpinBox;
        universe->setRange(0, static_cast<int>(kMaxUniverse));
        universe->setValue(static_cast<int>(settings.GetInt("universe", kDefaultUniverse, 0, kMaxUniverse)));
        auto* port = new QSpinBox;
        port->setRange(1, 65535);
        port->setValue(static_cast<int>(settings.GetInt("port", kDefaultRpcPort, 1, 65535)));
        dialog.AddRow("OLA-Universum:", universe, "universe");
        dialog.AddRow("RPC-Port von olad:", port, "port");
        dialog.AddNote(QString::fromUtf8("olad muss auf diesem Rechner laufen (z. B. \"sudo systemctl start "
                                         "olad\"); das Universum wird in olad einem Ausgang zugeordnet."));
        return [universe, port](Settings& edited, QString&) {
            edited.SetInt("universe", universe->value());
            edited.SetInt("port", port->value());
            return true;
        };
    }
};

}  // namespace
}  // namespace lumivo::output

LUMIVO_OUTPUT_ENTRY_POINTS(lumivo::output::OlaPlugin, "OLA");
