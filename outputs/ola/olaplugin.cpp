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

#include <climits>
#include <mutex>
#include <optional>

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

// OLA's own log lines go to the plug-in's log instead of stderr.
class OlaLogSink : public ola::LogDestination {
public:
    void Write(ola::log_level level, const std::string& line) override
    {
        const QString text = QString::fromStdString(line).trimmed();
        if (level <= ola::OLA_LOG_WARN)
            qCWarning(lcOla).noquote() << text;
        else
            qCInfo(lcOla).noquote() << text;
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
    OlaOutput(unsigned universe, uint16_t port) : universe_(universe), port_(port) {}
    ~OlaOutput() override { Close(); }

    bool Open(std::string& error) override
    {
        RouteOlaLogging();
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
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (checking_ && !closed_ && !StopRequested() && std::chrono::steady_clock::now() < until)
            select_->RunOnce(ola::TimeInterval(0, 50000));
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
        select_->RunOnce();  // takes in answers and notices a connection that olad closed
        if (checking_ && std::chrono::steady_clock::now() - checkSent_ > kAnswerTimeout) {
            qCWarning(lcOla) << "olad did not answer within" << kAnswerTimeout.count() << "s; reconnecting";
            Close();
            error = "Der OLA-Dienst (olad) antwortet nicht. Das Plugin verbindet sich neu.";
            return false;
        }
        if (!closed_) {
            if (!checking_ && std::chrono::steady_clock::now() >= nextCheck_)
                RequestUniverses();
            const ola::DmxBuffer data(frame.data.data(), kDmxChannels);
            client_->SendDMX(universe_, data, ola::client::SendDMXArgs());
            select_->RunOnce();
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

    void RequestUniverses()
    {
        checking_ = true;
        checkSent_ = std::chrono::steady_clock::now();
        nextCheck_ = checkSent_ + kUniverseCheckInterval;
        client_->FetchUniverseList(ola::NewSingleCallback(this, &OlaOutput::UniversesArrived));
    }

    void UniversesArrived(const ola::client::Result& result, const std::vector<ola::client::OlaUniverse>& list)
    {
        checking_ = false;
        if (!result.Success()) {
            qCWarning(lcOla) << "olad did not list its universes:" << QString::fromStdString(result.Error());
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
    std::chrono::steady_clock::time_point checkSent_{};
    std::chrono::steady_clock::time_point nextCheck_{};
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
        return std::make_unique<OlaOutput>(
            static_cast<unsigned>(settings.GetInt("universe", kDefaultUniverse, 0, kMaxUniverse)),
            static_cast<uint16_t>(settings.GetInt("port", kDefaultRpcPort, 1, 65535)));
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
