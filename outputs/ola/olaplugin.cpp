// "OLA": hands the channels to a universe of a running olad through OLA's streaming client.
#include "outputs/common/configdialog.h"
#include "outputs/common/entrypoints.h"
#include "outputs/common/outputplugin.h"

#include <ola/DmxBuffer.h>
#include <ola/client/StreamingClient.h>

#include <QSpinBox>


namespace lumivo::output {
namespace {

constexpr int kDefaultUniverse = 1;
constexpr int kDefaultRpcPort = 9010;

class OlaOutput : public Output {
public:
    OlaOutput(unsigned universe, uint16_t port) : universe_(universe), port_(port) {}
    ~OlaOutput() override { Close(); }

    bool Open(std::string& error) override
    {
        ola::client::StreamingClient::Options options;
        options.auto_start = false;  // olad is the user's business; never start it from here
        options.server_port = port_;
        client_ = std::make_unique<ola::client::StreamingClient>(options);
        if (client_->Setup())
            return true;
        client_.reset();
        error = "Der OLA-Dienst (olad) ist nicht erreichbar (127.0.0.1:" + std::to_string(port_) +
                "). Bitte olad starten; das Plugin verbindet sich dann von selbst.";
        return false;
    }

    // The whole universe, so that olad's outputs see a full frame whatever the host has set so far.
    bool Send(const DmxFrame& frame, std::string& error) override
    {
        const ola::DmxBuffer data(frame.data.data(), kDmxChannels);
        if (client_ && client_->SendDmx(universe_, data))
            return true;
        error = "Die Verbindung zum OLA-Dienst (olad) ist abgebrochen. Das Plugin verbindet sich "
                "wieder, sobald olad läuft.";
        return false;
    }

    void Close() override
    {
        if (client_)
            client_->Stop();
        client_.reset();
    }

    std::string Describe() const override
    {
        return "Verbunden mit olad (127.0.0.1:" + std::to_string(port_) + "), sendet an Universum " +
               std::to_string(universe_) + ".";
    }

private:
    unsigned universe_;
    uint16_t port_;
    std::unique_ptr<ola::client::StreamingClient> client_;
};

class OlaPlugin : public OutputPlugin {
public:
    OlaPlugin()
        : OutputPlugin({"OLA", LUMIVO_OUTPUT_VERSION, "ola",
                        "Gibt die DMX-Kanäle an ein Universum des laufenden OLA-Dienstes (olad) weiter, "
                        "der sie an seine Geräte ausgibt. Das Plugin startet olad nicht selbst; ist "
                        "olad nicht erreichbar, verbindet es sich, sobald olad läuft.",
                        std::chrono::seconds(1)})
    {
    }

protected:
    bool CompleteSettings(Settings& settings) override
    {
        if (!settings.Has("universe"))
            settings.SetInt("universe", kDefaultUniverse);
        if (!settings.Has("port"))
            settings.SetInt("port", kDefaultRpcPort);
        return false;
    }

    std::unique_ptr<Output> MakeOutput(const Settings& settings) override
    {
        return std::make_unique<OlaOutput>(
            static_cast<unsigned>(settings.GetInt("universe", kDefaultUniverse, 0, 0xFFFFFFFFL)),
            static_cast<uint16_t>(settings.GetInt("port", kDefaultRpcPort, 1, 65535)));
    }

    DialogReader BuildDialog(ConfigDialog& dialog, const Settings& settings) override
    {
        auto* universe = new QSpinBox;
        universe->setRange(0, 999999);
        universe->setValue(static_cast<int>(settings.GetInt("universe", kDefaultUniverse, 0, 999999)));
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

OlaPlugin& Plugin()
{
    static OlaPlugin plugin;
    return plugin;
}

}  // namespace
}  // namespace lumivo::output

LUMIVO_OUTPUT_ENTRY_POINTS(lumivo::output::Plugin, "OLA");
