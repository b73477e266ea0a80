// SPDX-License-Identifier: GPL-3.0-or-later
// "Art-Net": ArtDmx over UDP to one configured address.
#include "outputs/artnet/artdmx.h"
#include "outputs/common/configdialog.h"
#include "outputs/common/entrypoints.h"
#include "outputs/common/outputplugin.h"
#include "outputs/common/udp.h"

#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

namespace lumivo::output {
namespace {

const char* const kDefaultAddress = "127.0.0.1";
// These defaults match the fallbacks that MakeOutput and BuildDialog pass to Settings.
const SettingDefault kDefaults[] = {{"address", kDefaultAddress}, {"universe", "0"}};

std::string PortAddressText(int portAddress)
{
    // Splits the 15-bit address into Net (bits 8 and up), Sub-Net (bits 4..7) and Universe (bits
    // 0..3). For example, 300 gives Net 1, Sub-Net 2, Universe 12.
    return "Port-Adresse " + std::to_string(portAddress) + " (Net " + std::to_string(portAddress >> 8) +
           ", Sub-Net " + std::to_string((portAddress >> 4) & 0xF) + ", Universe " +
           std::to_string(portAddress & 0xF) + ")";
}

// Keeps the address text and port address from the settings. Open has to succeed before Send, and
// sequence_ carries on from packet to packet.
class ArtNetOutput : public Output {
public:
    ArtNetOutput(std::string address, int portAddress) : address_(std::move(address)), portAddress_(portAddress) {}

    bool Open(std::string& error) override
    {
        const auto parsed = ParseUnicastIpv4(address_);
        // An unusable address fails Open with a German message, and the socket is never opened.
        if (!parsed) {
            error = "Die Zieladresse \"" + address_ + "\" ist keine gültige IPv4-Adresse.";
            return false;
        }
        UdpSender::Target target;
        target.address = *parsed;
        target.port = kArtNetPort;
        // Broadcast only when the user entered a broadcast address himself.
        target.broadcast = IsBroadcast(*parsed, LocalBroadcastAddresses());
        // This is stored so that Describe reports the same mode the socket was opened with.
        broadcast_ = target.broadcast;
        if (!socket_.Open(target, error))
            return false;
        return true;
    }

    bool Send(const DmxFrame& frame, std::string& error) override
    {
        // The sequence is advanced before building the packet, so the first packet carries 1.
        sequence_ = NextArtDmxSequence(sequence_);
        // BuildArtDmx reads ArtDmxLength(frame.used) bytes from frame.data, for example 2 when
        // used is 1.
        const std::vector<uint8_t> packet = BuildArtDmx(portAddress_, sequence_, frame.data.data(), frame.used);
        return socket_.Send(packet.data(), packet.size(), error);
    }

    void Close() override { socket_.Close(); }

    std::string Describe() const override
    {
        return std::string(broadcast_ ? "Sendet per Broadcast an " : "Sendet an ") + address_ + ":" +
               std::to_string(kArtNetPort) + ", " + PortAddressText(portAddress_) + ".";
    }

private:
    std::string address_;
    int portAddress_;
    bool broadcast_ = false;
    uint8_t sequence_ = 0;
    UdpSender socket_;
};

class ArtNetPlugin : public OutputPlugin {
public:
    ArtNetPlugin()
        : OutputPlugin({"Art-Net", LUMIVO_OUTPUT_VERSION, "artnet",
                        "Sendet die DMX-Kanäle als Art-Net (ArtDmx) per UDP an Port 6454 einer "
                        "eingestellten Adresse: bei Änderungen höchstens 44-mal pro Sekunde, sonst "
                        "alle 2 Sekunden zur Bestätigung.",
                        std::chrono::seconds(2), kDefaults})
    {
    }

protected:
    std::unique_ptr<Output> MakeOutput(const Settings& settings) override
    {
        // An out-of-range or unusable universe falls back to the clamp 0..32767 with default 0. A
        // missing address falls back to 127.0.0.1.
        return std::make_unique<ArtNetOutput>(settings.Get("address", kDefaultAddress),
                                              static_cast<int>(settings.GetInt("universe", 0, 0,
                                                                               kArtNetMaxPortAddress)));
    }

    DialogReader BuildDialog(ConfigDialog& dialog, const Settings& settings) override
    {
        auto* address = new QLineEdit(QString::fromStdString(settings.Get("address", kDefaultAddress)));
        auto* universe = new QSpinBox;
        // This range matches the clamp in MakeOutput, so the dialog can only offer port addresses
        // the output accepts.
        universe->setRange(0, kArtNetMaxPortAddress);
        universe->setValue(static_cast<int>(settings.GetInt("universe", 0, 0, kArtNetMaxPortAddress)));
        auto* split = new QLabel;
        split->setObjectName("portAddressLabel");
        auto showSplit = [split](int value) { split->setText(QString::fromStdString(PortAddressText(value))); };
        // Filled once here, and then again on every change of the spin box.
        showSplit(universe->value());
        QObject::connect(universe, &QSpinBox::valueChanged, split, showSplit);
        dialog.AddRow("Zieladresse (IPv4):", address, "address");
        dialog.AddRow("Universum (Port-Adresse 0-32767):", universe, "universe");
        dialog.AddRow("", split, "portAddressLabel");
        dialog.AddNote("Gesendet wird nur an diese eine Adresse. Eine Broadcast-Adresse (z. B. "
                       "255.255.255.255) wird nur benutzt, wenn sie hier eingetragen ist.");
        // Checks the address when the dialog is accepted and returns before writing anything if it
        // fails. The trimmed text is stored, and the universe needs no check because the spin box
        // already limits it.
        return [address, universe](Settings& edited, QString& error) {
            const std::string text = address->text().trimmed().toStdString();
            if (!ParseUnicastIpv4(text)) {
                error = QString::fromUtf8("\"%1\" ist keine gültige IPv4-Adresse für Art-Net.")
                            .arg(QString::fromStdString(text));
                return false;
            }
            edited.Set("address", text);
            edited.SetInt("universe", universe->value());
            return true;
        };
    }
};

}  // namespace
}  // namespace lumivo::output

// Exports the plug-in entry points for ArtNetPlugin under the name "Art-Net".
LUMIVO_OUTPUT_ENTRY_POINTS(lumivo::output::ArtNetPlugin, "Art-Net");
