// SPDX-License-Identifier: GPL-3.0-or-later
// What every shipped output reports through DLLGetStatus, read the way the window reads it: the
// built plug-in connected by the real host. Runs in a network namespace with only lo up.
#include "plugins/pluginhost.h"
#include "support/testutil.h"

#include <QApplication>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

namespace lumivo {
namespace {

namespace fs = std::filesystem;
using output::test::ScopedEnv;
using output::test::TempDir;
using output::test::WaitUntil;
using Level = TPluginStatus::Level;

// One parameter row: which built plug-in to load, an optional settings file with its contents, and
// the level and text prefix its status must reach.
struct StatusRow {
    const char* name;
    const char* plugin;    // built file
    const char* settings;  // file name below lumivo/, or nullptr
    // Written verbatim to the settings file, and only when settings is not nullptr.
    std::string text;      // its contents
    Level level;
    // Compared as a prefix (rfind at 0), so a row can name just the fixed start of a longer
    // message.
    std::string expected;  // the start of the reported text; "<conf>" stands for the settings file's path
};

// Lets gtest name a failing parameter by its row name instead of dumping the struct's bytes.
void PrintTo(const StatusRow& row, std::ostream* os) { *os << row.name; }

class OutputStatusTest : public testing::TestWithParam<StatusRow> {
protected:
    // Members are built in declaration order, so both temporary directories exist before xdg reads
    // config's path, and XDG_CONFIG_HOME already points there when host is constructed.
    TempDir config{"lumivo-status-config"};
    TempDir plugins{"lumivo-status-plugins"};
    ScopedEnv xdg{"XDG_CONFIG_HOME", config.path().string()};
    TPluginHost host;

    // Releases the plug-in while the temporary directories and the environment variable are still
    // in place.
    void TearDown() override { host.Release(); }

    // Replaces the first "<conf>" with the full settings path; for settings "ola" it becomes
    // <config>/lumivo/ola.conf.
    std::string Expected() const
    {
        std::string text = GetParam().expected;
        const std::string mark = "<conf>";
        if (const size_t at = text.find(mark); at != std::string::npos)
            text.replace(at, mark.size(), (config.path() / "lumivo" / GetParam().settings).string() + ".conf");
        return text;
    }
};

TEST_P(OutputStatusTest, ReportsItsStateInGermanWithTheRightLevel)
{
    const StatusRow& row = GetParam();
    // Rows without a settings file run the plug-in on its defaults.
    if (row.settings) {
        fs::create_directories(config.path() / "lumivo");
        output::test::WriteFile(config.path() / "lumivo" / (std::string(row.settings) + ".conf"), row.text);
    }
    // The scanned directory holds only this link, so the single plug-in found is the one
    // Connect(0) picks.
    fs::create_symlink(row.plugin, plugins.path() / fs::path(row.plugin).filename());
    host.Scan(plugins.path().string() + "/");
    ASSERT_EQ(host.Connect(0), TPluginState::Connected);

    std::optional<TPluginStatus> status;
    const std::string expected = Expected();
    // The status may settle only after the plug-in has started, so this polls, letting Qt handle
    // pending events between reads, until both level and text prefix match.
    const bool reached = WaitUntil([&] {
        QApplication::processEvents();
        status = host.Status();
        return status && status->level == row.level && status->text.rfind(expected, 0) == 0;
    });
    // Stops here before status is dereferenced when no status ever came.
    ASSERT_TRUE(status.has_value()) << "no DLLGetStatus";
    EXPECT_TRUE(reached) << "level " << static_cast<int>(status->level) << ", text: " << status->text
                         << "\nexpected level " << static_cast<int>(row.level) << ", text starting: " << expected;
    // Once disconnected, the host must report no status at all, not a stale one.
    host.Disconnect();
    EXPECT_FALSE(host.Status().has_value());
}

// Common start of every rejected-setting message; each row appends the value, key, allowed range
// and the value used instead.
const std::string BadValue = "Fehler: Einstellungsdatei „<conf>“: Der Wert „";

INSTANTIATE_TEST_SUITE_P(
    Outputs, OutputStatusTest,
    testing::Values(
        StatusRow{"monitor_runs", LUMIVO_DMX_MONITOR_PLUGIN, nullptr, "", Level::Running,
                  "läuft: zeigt die Werte im eigenen Fenster"},
        StatusRow{"artnet_runs", LUMIVO_DMX_ARTNET_PLUGIN, nullptr, "", Level::Running,
                  "läuft: Sendet an 127.0.0.1:6454"},
        StatusRow{"sacn_runs", LUMIVO_DMX_SACN_PLUGIN, nullptr, "", Level::Running, "läuft: "},
        StatusRow{"artnet_no_address", LUMIVO_DMX_ARTNET_PLUGIN, "artnet", "address=kein-ziel\n", Level::Error,
                  "Fehler: Die Zieladresse \"kein-ziel\" ist keine gültige IPv4-Adresse."},
        StatusRow{"sacn_no_address", LUMIVO_DMX_SACN_PLUGIN, "sacn", "address=kein-ziel\n", Level::Error,
                  "Fehler: Die Zieladresse \"kein-ziel\" ist keine gültige Unicast-Adresse (IPv4)."},
        StatusRow{"usbpro_without_device", LUMIVO_DMX_USBPRO_PLUGIN, "usbpro", "device=/dev/lumivo-gibt-es-nicht\n",
                  Level::Error, "Fehler: Das Gerät /dev/lumivo-gibt-es-nicht wurde nicht gefunden."},
        StatusRow{"ola_while_olad_is_down", LUMIVO_DMX_OLA_PLUGIN, "ola", "port=9\n", Level::Waiting,
                  "wartet auf olad (127.0.0.1:9): Der OLA-Dienst (olad) ist nicht erreichbar"},
        // Settings that cannot be used make it an error, naming file, key and value.
        StatusRow{"artnet_universe_99999", LUMIVO_DMX_ARTNET_PLUGIN, "artnet", "universe=99999\n", Level::Error,
                  BadValue + "99999“ für „universe“ ist ungültig (erlaubt: ganze Zahl von 0 bis 32767); verwendet "
                             "wird 0."},
        StatusRow{"sacn_universe_abc", LUMIVO_DMX_SACN_PLUGIN, "sacn", "universe=abc\n", Level::Error,
                  BadValue + "abc“ für „universe“ ist ungültig (erlaubt: ganze Zahl von 1 bis 63999); verwendet wird 1."},
        StatusRow{"ola_port_65536", LUMIVO_DMX_OLA_PLUGIN, "ola", "port=65536\n", Level::Error,
                  BadValue + "65536“ für „port“ ist ungültig (erlaubt: ganze Zahl von 1 bis 65535); verwendet wird "
                             "9010."},
        // The old lamp patch is no setting any more: even a value it never allowed is no fault.
        StatusRow{"monitor_old_start_address_0", LUMIVO_DMX_MONITOR_PLUGIN, "monitor", "start_address=0\n",
                  Level::Running, "läuft: zeigt die Werte im eigenen Fenster"},
        StatusRow{"artnet_old_lamp_count_0", LUMIVO_DMX_ARTNET_PLUGIN, "artnet", "lamp_count=0\n", Level::Running,
                  "läuft: Sendet an 127.0.0.1:6454"}),
    [](const testing::TestParamInfo<StatusRow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumivo

// Its own main so a QApplication exists before any test runs.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);  // the monitor's window and the plug-ins' warnings
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
