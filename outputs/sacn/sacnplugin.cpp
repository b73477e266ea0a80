// SPDX-License-Identifier: GPL-3.0-or-later
// "sACN (E1.31)": E1.31 data packets by unicast to one address or by multicast to the universe's group.
#include "outputs/common/configdialog.h"
#include "outputs/common/entrypoints.h"
#include "outputs/common/outputplugin.h"
#include "outputs/common/udp.h"
#include "outputs/sacn/e131.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

namespace lumivo::output {
namespace {

// The unicast target used when the settings hold no address. ReadConfig and kDefaults both use it,
// so the dialog and the output start from the same value.
const char* const kDefaultAddress = "127.0.0.1";
const char* const kSourceName = "Lumivo";
// These are the defaults for the keys the dialog edits. "cid" is not among them, because
// CompleteSettings generates it when no valid one is stored.
const SettingDefault kDefaults[] = {
    {"address", kDefaultAddress}, {"universe", "1"}, {"multicast", "false"}, {"interface", ""}};

struct SacnConfig {
    std::string address;
    int universe = 1;
    bool multicast = false;
    std::string interface;  // local address for multicast, empty: the system's choice
    // This is left as Cid{} when the settings hold no text that ParseCid accepts.
    Cid cid{};
};

SacnConfig ReadConfig(const Settings& settings)
{
    SacnConfig config;
    config.address = settings.Get("address", kDefaultAddress);
    // The range keeps the universe at or below 63999, which fits the uint16_t casts made before
    // E131MulticastGroup and BuildE131Data.
    config.universe = static_cast<int>(settings.GetInt("universe", 1, kE131MinUniverse, kE131MaxUniverse));
    config.multicast = settings.GetBool("multicast", false);
    config.interface = settings.Get("interface");
    // A missing or unparsable "cid" falls back to Cid{} instead of failing, so building an output
    // never stops on it. CompleteSettings writes a fresh one whenever the stored text does not
    // parse.
    config.cid = ParseCid(settings.Get("cid")).value_or(Cid{});
    return config;
}

class SacnOutput : public Output {
public:
    // source_ is filled once here: its CID comes from the settings, and its name and priority are
    // fixed for every packet this output sends.
    explicit SacnOutput(SacnConfig config) : config_(std::move(config))
    {
        source_.cid = config_.cid;
        source_.name = kSourceName;
        source_.priority = kE131DefaultPriority;
    }

    bool Open(std::string& error) override
    {
        UdpSender::Target target;
        target.port = kE131Port;
        if (config_.multicast) {
            // The group is derived from the universe, as 239.255.<high byte>.<low byte>. For
            // example, universe 300 is 0x012C, so it gives 239.255.1.44. The address field is not
            // used at all in this mode.
            target.address = E131MulticastGroup(static_cast<uint16_t>(config_.universe));
            target.multicastTtl = 1;
            // An empty interface leaves the choice to the system. Only non-empty text that does
            // not parse as IPv4 makes Open fail.
            if (!config_.interface.empty()) {
                const auto local = ParseIpv4(config_.interface);
                if (!local) {
                    error = "Die Schnittstellenadresse \"" + config_.interface +
                            "\" ist keine gültige IPv4-Adresse.";
                    return false;
                }
                target.multicastInterface = *local;
            }
        } else {
            const auto parsed = ParseUnicastIpv4(config_.address);
            if (!parsed) {
                error = "Die Zieladresse \"" + config_.address + "\" ist keine gültige Unicast-Adresse (IPv4).";
                return false;
            }
            target.address = *parsed;
            // The target is flagged as broadcast when the unicast address matches one of the local
            // broadcast addresses.
            target.broadcast = IsBroadcast(*parsed, LocalBroadcastAddresses());
        }
        // This is recorded before the socket opens, so Describe reports the resolved group or
        // address rather than the raw setting.
        destination_ = FormatIpv4(target.address);
        return socket_.Open(target, error);
    }

    bool Send(const DmxFrame& frame, std::string& error) override { return SendPacket(frame, 0, error); }

    // Receivers drop the source at once instead of waiting for its data to time out.
    void Finish(const DmxFrame& last) override
    {
        // Finish cannot report failures, so errors are dropped. Each of the three packets takes
        // the next sequence number and carries the terminated option.
        std::string error;
        for (int i = 0; i < 3; ++i)
            SendPacket(last, kE131OptionStreamTerminated, error);
    }

    void Close() override { socket_.Close(); }

    std::string Describe() const override
    {
        return std::string(config_.multicast ? "Sendet per Multicast an " : "Sendet an ") + destination_ + ":" +
               std::to_string(kE131Port) + ", Universum " + std::to_string(config_.universe) + ", Priorität " +
               std::to_string(kE131DefaultPriority) + ".";
    }

private:
    // Always the whole universe: receivers (Wireshark among them) reject packets of only a few slots.
    bool SendPacket(const DmxFrame& frame, uint8_t options, std::string& error)
    {
        // sequence_ is a uint8_t, so after 255 it wraps to 0. Every packet, including the
        // terminating ones, advances it.
        const std::vector<uint8_t> packet = BuildE131Data(source_, static_cast<uint16_t>(config_.universe),
                                                          sequence_++, options, frame.data.data(), kDmxChannels);
        return socket_.Send(packet.data(), packet.size(), error);
    }

    SacnConfig config_;
    E131Source source_;
    std::string destination_;
    uint8_t sequence_ = 0;
    UdpSender socket_;
};

class SacnPlugin : public OutputPlugin {
public:
    SacnPlugin()
        : OutputPlugin({"sACN (E1.31)", LUMIVO_OUTPUT_VERSION, "sacn",
                        "Sendet die DMX-Kanäle als Streaming ACN (E1.31) per UDP an Port 5568: als "
                        "Unicast an eine Adresse oder als Multicast an die Gruppe des Universums. "
                        "Bei Änderungen höchstens 44 Pakete pro Sekunde, sonst eines alle 0,75 Sekunden; "
                        "beim Trennen meldet sich das Plugin mit drei Abschlusspaketen ab.",
                        std::chrono::milliseconds(750), kDefaults})
    {
    }

protected:
    // The return value tells the caller whether the settings were changed. It is true only when a
    // new CID was written.
    bool CompleteSettings(Settings& settings) override
    {
        // The CID names this source for good; it is made once and kept with the settings.
        if (ParseCid(settings.Get("cid")))
            return false;
        settings.Set("cid", FormatCid(NewRandomCid()));
        return true;
    }

    std::unique_ptr<Output> MakeOutput(const Settings& settings) override
    {
        return std::make_unique<SacnOutput>(ReadConfig(settings));
    }

    DialogReader BuildDialog(ConfigDialog& dialog, const Settings& settings) override
    {
        // The dialog reads the settings through ReadConfig, so it shows the same clamped universe
        // and defaults that the output would use.
        const SacnConfig config = ReadConfig(settings);
        auto* mode = new QComboBox;
        mode->addItem(QString::fromUtf8("Unicast an eine Adresse"));
        mode->addItem(QString::fromUtf8("Multicast an die Gruppe des Universums"));
        mode->setCurrentIndex(config.multicast ? 1 : 0);
        auto* address = new QLineEdit(QString::fromStdString(config.address));
        auto* universe = new QSpinBox;
        universe->setRange(kE131MinUniverse, kE131MaxUniverse);
        universe->setValue(config.universe);
        auto* group = new QLabel;
        auto showGroup = [group](int value) {
            group->setText(QString::fromUtf8("Multicast-Gruppe: ") +
                           QString::fromStdString(FormatIpv4(E131MulticastGroup(static_cast<uint16_t>(value)))));
        };
        showGroup(universe->value());
        // The label is the connection's context object, so the lambda is not called after the
        // label is gone. The group text follows the spin box even while unicast is selected.
        QObject::connect(universe, &QSpinBox::valueChanged, group, showGroup);
        auto* interface = new QLineEdit(QString::fromStdString(config.interface));
        interface->setPlaceholderText(QString::fromUtf8("leer: vom System gewählt"));
        // The CID is shown for selection only. The reader below never writes "cid", so the
        // generated value stays with the settings.
        auto* cid = new QLabel(QString::fromStdString(settings.Get("cid")));
        cid->setTextInteractionFlags(Qt::TextSelectableByMouse);

        dialog.AddRow("Versand:", mode, "mode");
        dialog.AddRow("Zieladresse (Unicast, IPv4):", address, "address");
        dialog.AddRow(QString::fromUtf8("Universum (1-63999):"), universe, "universe");
        dialog.AddRow("", group, "groupLabel");
        dialog.AddRow(QString::fromUtf8("Schnittstelle für Multicast (IPv4):"), interface, "interface");
        dialog.AddRow("CID:", cid, "cidLabel");
        dialog.AddNote(QString::fromUtf8("Multicast geht mit TTL 1 nur ins eigene Netz. Quellname \"Lumivo\", "
                                         "Priorität 100."));

        // The unicast address is checked only when unicast is chosen. The interface is checked in
        // both modes whenever it is not empty.
        return [mode, address, universe, interface](Settings& edited, QString& error) {
            const bool multicast = mode->currentIndex() == 1;
            const std::string target = address->text().trimmed().toStdString();
            const std::string local = interface->text().trimmed().toStdString();
            if (!multicast) {
                if (!ParseUnicastIpv4(target)) {
                    error = QString::fromUtf8("\"%1\" ist keine gültige Unicast-Adresse (IPv4).")
                                .arg(QString::fromStdString(target));
                    return false;
                }
            }
            if (!local.empty() && !ParseIpv4(local)) {
                error = QString::fromUtf8("\"%1\" ist keine gültige Schnittstellenadresse (IPv4).")
                            .arg(QString::fromStdString(local));
                return false;
            }
            edited.SetBool("multicast", multicast);
            // In multicast mode, an address field that does not parse keeps the previously stored
            // address instead of failing. For example, "abc" leaves "address" unchanged.
            if (ParseIpv4(target))
                edited.Set("address", target);
            edited.SetInt("universe", universe->value());
            edited.Set("interface", local);
            return true;
        };
    }
};

}  // namespace
}  // namespace lumivo::output

// This registers SacnPlugin under the same display name given in its constructor.
LUMIVO_OUTPUT_ENTRY_POINTS(lumivo::output::SacnPlugin, "sACN (E1.31)");
