// SPDX-License-Identifier: GPL-3.0-or-later
// The MQTT parts that need no broker: the command line's options, the commands on a player,
// the settings file and the discovery configs' removal.
#include "app/commandline.h"
#include "app/mqttlink.h"
#include "engine/player.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QTemporaryDir>

#include <sys/stat.h>

using namespace lumivo;

TEST(MqttCommandLine, BrokerAndTopic)
{
    // Each row is parsed on its own; an empty host or topic stands for an option left unset, and
    // errors counts the messages ParseCommandLine collected.
    struct Row {
        const char* name;
        QStringList args;
        QString host;
        int port;
        QString topic;
        int errors;
    };
    // A rejected port leaves the host unset and the port at its default 1883, so valid ports run
    // from 1 to 65535. A topic with a wildcard, a trailing slash, or another option in its place
    // is refused with one error.
    const Row rows[] = {
        {"host only", {"--mqtt", "broker.local"}, "broker.local", 1883, "", 0},
        {"host and port", {"--mqtt=127.0.0.1:8883"}, "127.0.0.1", 8883, "", 0},
        {"topic", {"--mqtt", "localhost", "--mqtt-topic", "anlage/licht"}, "localhost", 1883, "anlage/licht", 0},
        {"port zero", {"--mqtt", "h:0"}, "", 1883, "", 1},
        {"port too big", {"--mqtt", "h:65536"}, "", 1883, "", 1},
        {"no host", {"--mqtt"}, "", 1883, "", 1},
        {"topic wildcard", {"--mqtt-topic", "a/+"}, "", 1883, "", 1},
        {"topic slash at the end", {"--mqtt-topic", "a/"}, "", 1883, "", 1},
        {"topic missing", {"--mqtt-topic", "--start"}, "", 1883, "", 1},
    };
    for (const Row& row : rows) {
        const TCommandLine cl = ParseCommandLine(row.args);
        // value_or(QString()) lets an unset host compare equal to the row's empty string.
        EXPECT_EQ(cl.mqttHost.value_or(QString()), row.host) << row.name;
        EXPECT_EQ(cl.mqttPort, row.port) << row.name;
        EXPECT_EQ(cl.mqttTopic.value_or(QString()), row.topic) << row.name;
        // The errors are joined with '|' so a failing row shows which messages it got.
        EXPECT_EQ(cl.errors.size(), row.errors) << row.name << ": " << cl.errors.join(u'|').toStdString();
    }
}

TEST(MqttCommands, GoodOnesReachThePlayer)
{
    TPlayer player;
    EXPECT_EQ(ApplyMqttCommand(player, "time", "07:30"), "");
    // The time is kept in milliseconds since midnight: 07:30 is 7 × 3600000 + 30 × 60000 =
    // 27000000.
    EXPECT_EQ(player.Time(), 27000000u);
    EXPECT_EQ(ApplyMqttCommand(player, "speed", "10000"), "");
    EXPECT_EQ(player.Speed(), 10000);
    // start takes any payload; the payload is not checked here.
    EXPECT_EQ(ApplyMqttCommand(player, "start", "egal"), "");
    EXPECT_TRUE(player.Running());
    // running takes exactly "ON" or "OFF"; the lower-case "on" is refused in the test below.
    EXPECT_EQ(ApplyMqttCommand(player, "running", "OFF"), "");
    EXPECT_FALSE(player.Running());
    EXPECT_EQ(ApplyMqttCommand(player, "running", "ON"), "");
    EXPECT_TRUE(player.Running());
    EXPECT_EQ(ApplyMqttCommand(player, "stop", ""), "");
    EXPECT_FALSE(player.Running());
}

TEST(MqttCommands, AFollowedLayoutClockRefusesStartStopAndTime)
{
    TPlayer player;
    player.FollowClockSource("MRclock");
    // This leaves the player running at 3600000, as the checks after each refused command show.
    player.FollowClock({3600000, 4.0, true});
    for (const auto& [command, payload] : {std::pair{"stop", ""}, std::pair{"running", "OFF"}, std::pair{"time", "07:30"},
                                           std::pair{"start", ""}}) {
        // Each of the four commands gets the same refusal with its own name quoted, and neither
        // the time nor the running state changes.
        EXPECT_EQ(ApplyMqttCommand(player, command, payload),
                  std::string("Befehl „") + command +
                      "“ abgelehnt: Die Uhr folgt der Modelluhr (MRclock); Start, Stop und Uhrzeit gibt diese vor.");
        EXPECT_TRUE(player.Running());
        EXPECT_EQ(player.Time(), 3600000u);
    }
    // Speed is still accepted while the layout clock is followed.
    EXPECT_EQ(ApplyMqttCommand(player, "speed", "20"), "");  // the own clock's speed, for later
    EXPECT_EQ(player.Speed(), 20);
}

TEST(MqttCommands, BadOnesChangeNothing)
{
    // The rows cover a minute of 60, a time without a colon, non-digits, a speed too large, a
    // leading '+', an exponent, a lower-case "on", a 65-character payload, an empty command and a
    // command holding a slash.
    const std::pair<const char*, std::string> rows[] = {
        {"time", "23:60"}, {"time", "1234"}, {"time", "ab:cd"}, {"speed", "10000000"}, {"speed", "+50"},
        {"speed", "1e3"},  {"running", "on"}, {"start", std::string(65, 'x')}, {"", ""}, {"time/x", "12:00"}};
    TPlayer player;
    // The time is set first, so a wrongly applied time command would show as a change.
    player.SetTime(3600000);
    const int speed = player.Speed();
    for (const auto& [command, payload] : rows) {
        EXPECT_NE(ApplyMqttCommand(player, command, payload), "") << command << " " << payload;
        EXPECT_EQ(player.Time(), 3600000u) << command;
        EXPECT_EQ(player.Speed(), speed) << command;
        // The player is never started, so a start that was wrongly applied would show here.
        EXPECT_FALSE(player.Running()) << command;
    }
}

TEST(MqttSettings, WrittenForTheOwnerOnlyAndReadBack)
{
    QTemporaryDir dir;
    // The "lumivo" subfolder does not exist in the fresh temporary folder, so the write has to
    // create it to succeed.
    const QString path = dir.filePath(QStringLiteral("lumivo/mqtt.ini"));
    TMqttSettings s;
    s.host = QStringLiteral("127.0.0.1");
    s.port = 1884;
    s.topic = QStringLiteral("anlage");
    s.user = QStringLiteral("lokfuehrer");
    // The password holds '=', ';', quotes, a backslash, non-ASCII letters and '#', all of which
    // must survive the write and read unchanged.
    s.password = QStringLiteral("geheim=mit;\"zeichen\\ öä #");
    s.cafile = QStringLiteral("/etc/ssl/ca.pem");
    QString error;
    ASSERT_TRUE(WriteMqttSettings(path, s, &error)) << error.toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(path.toLocal8Bit().constData(), &st), 0);
    // Only the permission bits are compared, and they must be exactly owner read and write.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    QStringList warnings;
    const TMqttSettings read = ReadMqttSettings(path, &warnings);
    EXPECT_TRUE(warnings.isEmpty());
    EXPECT_EQ(read.host, s.host);
    EXPECT_EQ(read.port, s.port);
    EXPECT_EQ(read.topic, s.topic);
    EXPECT_EQ(read.user, s.user);
    EXPECT_EQ(read.password, s.password);
    EXPECT_EQ(read.cafile, s.cafile);
    // Readable by others: the password is not taken.
    ::chmod(path.toLocal8Bit().constData(), 0644);
    // warnings was empty after the first read, so this read on the 0644 file adds exactly one
    // warning.
    EXPECT_TRUE(ReadMqttSettings(path, &warnings).password.isEmpty());
    EXPECT_EQ(warnings.size(), 1);
}

// Fewer lamp groups than announced before: the ones gone get an empty retained config.
TEST(MqttDiscovery, GroupsGoneAreRemoved)
{
    TPlayer player;
    TTimeEntry e;
    e.name = "Nacht";
    e.channel[0] = 1;
    e.channel[1] = 2;
    e.channel[2] = 3;
    player.SetEntries({e});
    // Three groups were announced before, but the player now has one entry.
    const auto configs = MqttDiscoveryConfigs("anlage", player, 3);
    std::vector<std::string> removed;
    for (const auto& [topic, payload] : configs) {
        // An empty payload is a removal: a retained empty config clears that topic.
        if (payload.empty()) {
            removed.push_back(topic);
        } else {
            EXPECT_TRUE(nlohmann::json::accept(payload)) << topic;
        }
    }
    EXPECT_EQ(removed, (std::vector<std::string>{"homeassistant/sensor/anlage/group2/config",
                                                  "homeassistant/sensor/anlage/group3/config"}));
    // Two of the six configs are removals for groups 2 and 3; the other four carry JSON.
    EXPECT_EQ(configs.size(), 6u);
}
