// SPDX-License-Identifier: GPL-3.0-or-later
// Lumivo on a real broker: the program (lumivo --headless with the recording plug-in) and
// Debian's mosquitto on 127.0.0.1, checked from a libmosquitto client as Home Assistant or a
// button by the layout would see it. Topics and payloads as docs/mqtt.md states them.
#include "support/process.h"
#include "support/testutil.h"

#include <gtest/gtest.h>
#include <mosquitto.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <filesystem>
#include <map>
#include <set>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

using namespace lumivo::output::test;
using json = nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr int Port = 1883;
// Topic prefix handed to the program with --mqtt-topic; the discovery topics and the device
// identifier checked below hold the same word.
const std::string Base = "anlage";

// Sky on 1, 2, 3 and street lamps on 4, 5, 6.
const char* const Schedule = R"({
  "format": "lumivo-schedule", "version": 1,
  "entries": [
    { "name": "Nacht", "start": "00:00", "fadein": "00:00", "color": "#00007F" },
    { "name": "Tag", "start": "08:00", "fadein": "00:00", "color": "#FFFFFF" },
    { "name": "Abend", "start": "20:00", "fadein": "00:00", "color": "#00007F" },
    { "name": "Laternen an", "start": "00:00", "fadein": "00:00", "color": "#FFC060", "channels": [4, 5, 6] },
    { "name": "Laternen aus", "start": "07:00", "fadein": "00:00", "color": "#000000", "channels": [4, 5, 6] }
  ],
  "speed": 10, "plugin": "Aufzeichnungs-Plugin", "autostart": false
}
)";

// A client that keeps every message it receives, by topic, with its retain flag.
class Client {
public:
    struct Message {
        std::string payload;
        bool retained;
    };

    Client()
    {
        // A clean session, with this client as the user data that the message callback casts back.
        mosquitto_lib_init();
        mosq_ = mosquitto_new(nullptr, true, this);
        // The callback runs on the network thread that mosquitto_loop_start starts, so appending
        // to messages_ takes mutex_, as every reader does.
        mosquitto_message_callback_set(mosq_, [](mosquitto*, void* self, const mosquitto_message* m) {
            auto* c = static_cast<Client*>(self);
            std::lock_guard lock(c->mutex_);
            // The payload is not NUL-terminated; it is copied by payloadlen, so an empty payload
            // gives an empty string.
            c->messages_[m->topic].push_back(
                {std::string(static_cast<const char*>(m->payload), static_cast<size_t>(m->payloadlen)), m->retain});
        });
    }
    ~Client()
    {
        // Disconnect first, then stop and join the loop thread (force = true), and only then
        // destroy the handle, so the callback cannot run on a destroyed client.
        mosquitto_disconnect(mosq_);
        mosquitto_loop_stop(mosq_, true);
        mosquitto_destroy(mosq_);
    }

    // Connects and subscribes to topic; retries while the broker starts.
    bool Connect(const std::string& topic = "#")
    {
        // mosquitto_connect is retried every 100 ms for up to 10 s while the broker may still be
        // starting; 30 is the keepalive in seconds.
        if (!WaitUntil([&] { return mosquitto_connect(mosq_, "127.0.0.1", Port, 30) == MOSQ_ERR_SUCCESS; }, 10s, 100ms))
            return false;
        mosquitto_subscribe(mosq_, nullptr, topic.c_str(), 1);
        // Messages, including the retained ones the subscription brings, are delivered only once
        // the loop thread runs.
        return mosquitto_loop_start(mosq_) == MOSQ_ERR_SUCCESS;
    }
    void Publish(const std::string& topic, const std::string& payload)
    {
        // QoS 1 without retain, so the broker keeps no command for clients that connect later.
        mosquitto_publish(mosq_, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1, false);
    }
    std::vector<Message> On(const std::string& topic)
    {
        std::lock_guard lock(mutex_);
        // Returns a copy taken under the lock; operator[] adds an empty list for a topic not yet
        // seen.
        return messages_[topic];
    }
    std::map<std::string, std::vector<Message>> All()
    {
        std::lock_guard lock(mutex_);
        return messages_;
    }
    std::optional<Message> Last(const std::string& topic)
    {
        std::lock_guard lock(mutex_);
        const auto& list = messages_[topic];
        if (list.empty()) return std::nullopt;
        return list.back();
    }
    // Waits until the last message on topic is payload.
    bool WaitFor(const std::string& topic, const std::string& payload, std::chrono::milliseconds timeout = 20s)
    {
        // Only the newest message counts: an earlier match followed by another payload does not
        // satisfy the wait.
        return WaitUntil([&] { return Last(topic) && Last(topic)->payload == payload; }, timeout);
    }
    // Waits until the last state document satisfies pred; returns it.
    template <typename Pred>
    std::optional<json> WaitForState(Pred pred, std::chrono::milliseconds timeout = 20s)
    {
        std::optional<json> state;
        WaitUntil(
            [&] {
                const auto last = Last(Base + "/state");
                if (!last) return false;
                // Parsing without exceptions turns a payload that is not JSON into a discarded
                // value instead of throwing inside the wait.
                state = json::parse(last->payload, nullptr, false);
                return !state->is_discarded() && pred(*state);
            },
            timeout);
        // WaitUntil's result is ignored, so the last parsed document is checked again: nullopt
        // unless it parsed and meets pred, and also nullopt when no state message arrived at all.
        if (state && (state->is_discarded() || !pred(*state))) return std::nullopt;
        return state;
    }

private:
    mosquitto* mosq_ = nullptr;
    std::mutex mutex_;
    std::map<std::string, std::vector<Message>> messages_;
};

// What the broker keeps for topic, as a client connecting now receives it; only a message the
// broker delivers from its store carries the retain flag.
std::optional<Client::Message> Retained(const std::string& topic)
{
    // A fresh client subscribed to this topic alone; it waits up to 5 s for the first message.
    Client later;
    if (!later.Connect(topic)) return std::nullopt;
    WaitUntil([&] { return later.Last(topic).has_value(); }, 5s);
    const auto message = later.Last(topic);
    if (!message || !message->retained) return std::nullopt;
    return message;
}

class MqttBroker : public ::testing::Test {
protected:
    // Each test gets its own directory for plugins/, config/, the schedule, the broker config and
    // both logs.
    TempDir dir_{"lumivo-mqtt"};
    Process broker_;
    Process lumivo_;
    // Taken at construction, before SetUp changes the working directory, and restored in TearDown.
    fs::path previous_ = fs::current_path();

    void SetUp() override
    {
        fs::create_directories(dir_.path() / "plugins");
        fs::create_directories(dir_.path() / "config/lumivo");
        // The recording plug-in is copied into plugins/ so the program finds it there under
        // --allow-working-folder-plugins.
        fs::copy_file(fs::path(LUMIVO_TESTPLUGIN_DIR) / "lumivo_test_recording.so",
                      dir_.path() / "plugins/lumivo_test_recording.so");
        WriteFile(dir_.path() / "anlage.lumivo", Schedule);
        fs::current_path(dir_.path());  // lumivo finds plugins/ below its working directory
    }
    void TearDown() override
    {
        // The program is stopped before the broker, and the working directory restored last for
        // the next test.
        lumivo_.Stop(5s);
        broker_.Stop(5s);
        fs::current_path(previous_);
    }

    // The broker on 127.0.0.1 only, nothing kept on disk; with passwords from a file when given.
    bool StartBroker(const std::string& passwordFile = {})
    {
        // Persistence off means a restarted broker holds no retained messages, which
        // BrokerRestartedMidRunGetsStateAgain depends on; the broker's stderr is captured in
        // mosquitto.log.
        std::string config = "listener " + std::to_string(Port) + " 127.0.0.1\npersistence false\nlog_dest stderr\n";
        config += passwordFile.empty() ? "allow_anonymous true\n" : "allow_anonymous false\npassword_file " + passwordFile + "\n";
        // Started as root, mosquitto otherwise switches to its own unprivileged user; "user root"
        // keeps it as root.
        if (getuid() == 0) config += "user root\n";
        WriteFile(dir_.path() / "mosquitto.conf", config);
        Process::Options options;
        options.stderrPath = (dir_.path() / "mosquitto.log").string();
        if (!broker_.Start({"mosquitto", "-c", (dir_.path() / "mosquitto.conf").string()}, options)) return false;
        Client probe;
        // The probe waits until the broker takes connections; with a password file its result is
        // not required, since it connects without credentials.
        return probe.Connect() || !passwordFile.empty();
    }

    bool StartLumivo(const std::vector<std::string>& extra = {})
    {
        // The program loads anlage.lumivo, connects the recording plug-in by the name the schedule
        // gives, and uses the broker at Port with Base as prefix; extra options such as --time
        // come after.
        std::vector<std::string> argv = {LUMIVO_PROGRAM, "--headless", "--allow-working-folder-plugins", "anlage.lumivo", "--connect",
                                         "Aufzeichnungs-Plugin", "--mqtt", "127.0.0.1:" + std::to_string(Port),
                                         "--mqtt-topic", Base};
        argv.insert(argv.end(), extra.begin(), extra.end());
        Process::Options options;
        options.stderrPath = (dir_.path() / "lumivo.log").string();
        // XDG_CONFIG_HOME points into the test directory, so the mqtt.ini written under
        // config/lumivo is the one the program reads; LUMIVO_RECORD_FILE is set for the recording
        // plug-in.
        options.extraEnv = {"XDG_CONFIG_HOME=" + (dir_.path() / "config").string(),
                            "LUMIVO_RECORD_FILE=" + (dir_.path() / "record.txt").string()};
        return lumivo_.Start(argv, options);
    }
    // Reads the whole log anew on each call, so waits that poll it see lines as they are written.
    std::string Log() { return ReadFile(dir_.path() / "lumivo.log"); }
};

TEST_F(MqttBroker, StatusOnlineThenOfflineOnOrderlyEnd)
{
    ASSERT_TRUE(StartBroker());
    ASSERT_TRUE(StartLumivo());
    Client client;
    ASSERT_TRUE(client.Connect());
    ASSERT_TRUE(client.WaitFor(Base + "/status", "online")) << Log();
    // "online" is also kept by the broker, so a client connecting later learns the program is up.
    EXPECT_EQ(Retained(Base + "/status").value_or(Client::Message{}).payload, "online");
    // SIGTERM is an orderly end: exit status 0 and "offline" published by the program before it
    // goes.
    lumivo_.Signal(SIGTERM);
    const auto status = lumivo_.Wait(10s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << Log();
    EXPECT_TRUE(client.WaitFor(Base + "/status", "offline")) << Log();
    // A client coming later reads the retained offline.
    EXPECT_EQ(Retained(Base + "/status").value_or(Client::Message{}).payload, "offline");
}

TEST_F(MqttBroker, WillSaysOfflineAfterSigkill)
{
    ASSERT_TRUE(StartBroker());
    ASSERT_TRUE(StartLumivo());
    Client client;
    ASSERT_TRUE(client.Connect());
    ASSERT_TRUE(client.WaitFor(Base + "/status", "online")) << Log();
    // SIGKILL leaves the program no chance to publish; the offline that arrives, retained, must be
    // the will it left with the broker when connecting.
    lumivo_.Signal(SIGKILL);
    ASSERT_TRUE(lumivo_.Wait(10s));
    EXPECT_TRUE(client.WaitFor(Base + "/status", "offline"));
    EXPECT_EQ(Retained(Base + "/status").value_or(Client::Message{}).payload, "offline");
}

TEST_F(MqttBroker, StateAndEachCommand)
{
    ASSERT_TRUE(StartBroker());
    // At 21:00 the sky is in "Abend" (from 20:00) and the lamps in "Laternen aus" (from 07:00), as
    // checked below.
    ASSERT_TRUE(StartLumivo({"--time", "21:00"}));
    Client client;
    ASSERT_TRUE(client.Connect());
    // States published before the plug-in is connected are passed over.
    auto state = client.WaitForState([](const json& s) { return s["output"]["connected"] == true; });
    ASSERT_TRUE(state) << Log();
    // The first document after connecting already has the colours of the time set.
    EXPECT_EQ(json::parse(client.On(Base + "/state").front().payload)["groups"][0]["color"], "#00007F");
    ASSERT_TRUE(state) << Log();
    // The state is retained, so a client connecting later gets it at once.
    EXPECT_TRUE(Retained(Base + "/state"));
    EXPECT_EQ((*state)["time"], "21:00:00");
    EXPECT_EQ((*state)["speed"], 10);
    EXPECT_EQ((*state)["running"], false);
    EXPECT_EQ((*state)["entry"], "Abend");
    EXPECT_EQ((*state)["groups"], json::parse(R"([{"channels":[1,2,3],"color":"#00007F"},
                                                  {"channels":[4,5,6],"color":"#000000"}])"));
    EXPECT_EQ((*state)["output"]["plugin"], "Aufzeichnungs-Plugin");

    // At 03:30 the sky is in "Nacht" and the lamps in "Laternen an", both from 00:00, so the
    // colours follow the time command.
    client.Publish(Base + "/cmd/time", "03:30");
    EXPECT_TRUE(client.WaitForState([](const json& s) { return s["time"] == "03:30:00"; })) << Log();
    EXPECT_TRUE(client.WaitForState([](const json& s) {
        return s["groups"][0]["color"] == "#00007F" && s["groups"][1]["color"] == "#FFC060";
    }));
    client.Publish(Base + "/cmd/speed", "500");
    EXPECT_TRUE(client.WaitForState([](const json& s) { return s["speed"] == 500; }));
    // start and stop take any payload, even an empty one or "irgendwas"; running takes ON and OFF.
    client.Publish(Base + "/cmd/start", "");
    EXPECT_TRUE(client.WaitForState([](const json& s) { return s["running"] == true; }));
    // While the clock runs, the state comes again and again with the time moving on.
    const size_t before = client.On(Base + "/state").size();
    EXPECT_TRUE(WaitUntil([&] { return client.On(Base + "/state").size() >= before + 2; }, 10s));
    client.Publish(Base + "/cmd/stop", "irgendwas");
    EXPECT_TRUE(client.WaitForState([](const json& s) { return s["running"] == false; }));
    client.Publish(Base + "/cmd/running", "ON");
    EXPECT_TRUE(client.WaitForState([](const json& s) { return s["running"] == true; }));
    client.Publish(Base + "/cmd/running", "OFF");
    EXPECT_TRUE(client.WaitForState([](const json& s) { return s["running"] == false; }));
    EXPECT_TRUE(client.On(Base + "/error").empty());
}

TEST_F(MqttBroker, BadPayloadsChangeNothingAndSayWhyInGerman)
{
    struct Row {
        const char* name;
        const char* command;
        std::string payload;
        const char* error;
    };
    // Each row publishes payload on cmd/<command> and expects error somewhere in the error
    // message; rows run in this order against one program.
    const Row rows[] = {
        {"time empty", "time", "", "Befehl „time“ abgelehnt: „“ ist keine Uhrzeit von 00:00 bis 23:59 (HH:MM)."},
        {"time 24:00", "time", "24:00", "Befehl „time“ abgelehnt: „24:00“ ist keine Uhrzeit von 00:00 bis 23:59 (HH:MM)."},
        {"time minutes 60", "time", "12:60", "„12:60“ ist keine Uhrzeit"},
        {"time one-digit hour", "time", "7:30", "„7:30“ ist keine Uhrzeit"},
        {"time with seconds", "time", "12:00:00", "„12:00:00“ ist keine Uhrzeit"},
        {"time words", "time", "mittags", "„mittags“ ist keine Uhrzeit"},
        {"speed below", "speed", "9", "Befehl „speed“ abgelehnt: „9“ ist keine ganze Zahl von 10 bis 10000."},
        {"speed above", "speed", "10001", "„10001“ ist keine ganze Zahl von 10 bis 10000."},
        {"speed fraction", "speed", "100.5", "„100.5“ ist keine ganze Zahl"},
        {"speed negative", "speed", "-100", "„-100“ ist keine ganze Zahl"},
        {"speed with space", "speed", " 100", "„ 100“ ist keine ganze Zahl"},
        {"speed empty", "speed", "", "„“ ist keine ganze Zahl"},
        {"running yes", "running", "ja", "„ja“ ist weder ON noch OFF."},
        {"too long", "start", std::string(65, 'x'), "die Nachricht ist länger als 64 Zeichen."},
        {"unknown command", "pause", "", "Unbekannter Befehl „pause“"},
    };
    ASSERT_TRUE(StartBroker());
    // Time and speed are set away from their defaults so that an accepted bad command would show
    // in the last state.
    ASSERT_TRUE(StartLumivo({"--time", "09:15", "--speed", "250"}));
    Client client;
    ASSERT_TRUE(client.Connect());
    const auto start = client.WaitForState([](const json& s) { return s["output"]["connected"] == true; });
    ASSERT_TRUE(start) << Log();
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        client.Publish(Base + "/cmd/" + row.command, row.payload);
        // Waiting for exactly i + 1 error messages pairs each error with its row; a missing one
        // fails here, and an extra one throws off every later row.
        ASSERT_TRUE(WaitUntil([&] { return client.On(Base + "/error").size() == i + 1; })) << row.name;
        const auto error = client.Last(Base + "/error");
        EXPECT_NE(error->payload.find(row.error), std::string::npos) << row.name << ": " << error->payload;
        // Errors are published without retain, so a client connecting later does not see old ones.
        EXPECT_FALSE(error->retained) << row.name;
    }
    // Each error came after its command was handled: the state is still what it was.
    const auto last = json::parse(client.Last(Base + "/state")->payload);
    // None of the fifteen bad commands changed time, speed or running.
    EXPECT_EQ(last["time"], "09:15:00");
    EXPECT_EQ(last["speed"], 250);
    EXPECT_EQ(last["running"], false);
}

// What Home Assistant needs of each discovery config (its MQTT integration's required keys),
// and the device and availability that tie them to Lumivo.
TEST_F(MqttBroker, DiscoveryConfigsAsHomeAssistantReadsThem)
{
    ASSERT_TRUE(StartBroker());
    ASSERT_TRUE(StartLumivo());
    Client client;
    ASSERT_TRUE(client.Connect());
    ASSERT_TRUE(client.WaitFor(Base + "/status", "online")) << Log();
    // Five configs: time, running and speed, and one sensor per lamp group, two here, numbered
    // from 1.
    const std::map<std::string, std::vector<std::string>> expected = {
        {"homeassistant/sensor/anlage/time/config", {"state_topic", "value_template"}},
        {"homeassistant/switch/anlage/running/config", {"command_topic", "state_topic", "value_template"}},
        {"homeassistant/number/anlage/speed/config", {"command_topic", "state_topic", "min", "max"}},
        {"homeassistant/sensor/anlage/group1/config", {"state_topic", "value_template"}},
        {"homeassistant/sensor/anlage/group2/config", {"state_topic", "value_template"}},
    };
    std::set<std::string> ids;
    // std::map runs in topic order, so the configs are checked alphabetically, not in publishing
    // order.
    for (const auto& [topic, keys] : expected) {
        // Published after "online": seen live first, then asked for as the broker keeps it.
        ASSERT_TRUE(WaitUntil([&] { return client.Last(topic).has_value(); }, 5s)) << topic;
        const auto message = Retained(topic);
        ASSERT_TRUE(message) << topic;
        const json config = json::parse(message->payload);
        for (const std::string& key : keys) EXPECT_TRUE(config.contains(key)) << topic << " lacks " << key;
        // set::insert returns false for a unique_id already seen, so two configs sharing one fail.
        EXPECT_TRUE(ids.insert(config.at("unique_id").get<std::string>()).second) << topic;
        EXPECT_FALSE(config.at("name").get<std::string>().empty()) << topic;
        // Each config ties its entity to Base/status with its online and offline payloads, and to
        // one device identified by Base.
        EXPECT_EQ(config.at("availability_topic"), Base + "/status") << topic;
        EXPECT_EQ(config.at("payload_available"), "online");
        EXPECT_EQ(config.at("payload_not_available"), "offline");
        EXPECT_EQ(config.at("device").at("name"), "Lumivo");
        EXPECT_EQ(config.at("device").at("identifiers"), json::array({"anlage"}));
        // Every entity reads the one state document; value_template picks its field.
        EXPECT_EQ(config.at("state_topic"), Base + "/state") << topic;
    }
    EXPECT_EQ(json::parse(client.Last("homeassistant/switch/anlage/running/config")->payload)["name"],
              "Tagesablauf läuft");
    EXPECT_EQ(json::parse(client.Last("homeassistant/switch/anlage/running/config")->payload)["command_topic"],
              Base + "/cmd/running");
    EXPECT_EQ(json::parse(client.Last("homeassistant/number/anlage/speed/config")->payload)["command_topic"],
              Base + "/cmd/speed");
    // Topic group2 reads groups[1]: group numbers in topics start at 1, array indexes at 0.
    EXPECT_EQ(json::parse(client.Last("homeassistant/sensor/anlage/group2/config")->payload)["value_template"],
              "{{ value_json.groups[1].color }}");
}

TEST_F(MqttBroker, BrokerDownAtStartThenUp)
{
    // No broker yet: the program logs the failed connect and keeps running.
    ASSERT_TRUE(StartLumivo());
    ASSERT_TRUE(WaitUntil([&] { return Log().find("MQTT: keine Verbindung zu 127.0.0.1:1883") != std::string::npos; }))
        << Log();
    EXPECT_EQ(lumivo_.Running(), true);
    ASSERT_TRUE(StartBroker());
    Client client;
    ASSERT_TRUE(client.Connect());
    // The retry comes within the back-off limit of 10 s.
    EXPECT_TRUE(client.WaitFor(Base + "/status", "online", 15s)) << Log();
    EXPECT_TRUE(client.WaitForState([](const json& s) { return s["output"]["connected"] == true; }, 5s));
    EXPECT_NE(Log().find("MQTT: verbunden mit 127.0.0.1:1883"), std::string::npos) << Log();
}

TEST_F(MqttBroker, BrokerRestartedMidRunGetsStateAgain)
{
    ASSERT_TRUE(StartBroker());
    ASSERT_TRUE(StartLumivo({"--time", "06:00"}));
    {
        Client client;
        ASSERT_TRUE(client.Connect());
        ASSERT_TRUE(client.WaitFor(Base + "/status", "online")) << Log();
    }
    broker_.Stop(5s);
    ASSERT_TRUE(WaitUntil([&] { return Log().find("MQTT: Verbindung zu 127.0.0.1:1883 verloren") != std::string::npos; }))
        << Log();
    ASSERT_TRUE(StartBroker());  // nothing kept: the retained messages are gone with the old one
    Client client;
    ASSERT_TRUE(client.Connect());
    EXPECT_TRUE(client.WaitFor(Base + "/status", "online", 15s)) << Log();
    // After reconnecting, the program publishes the state again on the new broker; the time is
    // still 06:00 because the clock was never started.
    const auto state = client.WaitForState([](const json& s) { return s["time"] == "06:00:00"; }, 5s);
    ASSERT_TRUE(state);
    // A client arriving afterwards reads it as retained.
    Client later;
    ASSERT_TRUE(later.Connect(Base + "/state"));
    // A client subscribing now gets the state with the retain flag, so it was published again as
    // retained.
    EXPECT_TRUE(WaitUntil([&] { return later.Last(Base + "/state") && later.Last(Base + "/state")->retained; }, 5s));
}

TEST_F(MqttBroker, WrongPasswordSaysSoInGermanAndNeverLogsIt)
{
    // The broker's password file, made from a plain one so that no password is on a command line.
    const fs::path passwords = dir_.path() / "passwords";
    WriteFile(passwords, "lokfuehrer:richtig-geheim\n");
    // mosquitto_passwd -U rewrites the file's plain user:password lines as hashes in place.
    ASSERT_TRUE(RunCommand({"mosquitto_passwd", "-U", passwords.string()}));
    const fs::path settings = dir_.path() / "config/lumivo/mqtt.ini";
    WriteFile(settings, "user=lokfuehrer\npassword=falsch-geheim\n");
    // Owner-only permissions, so the program accepts the file and tries the wrong password.
    fs::permissions(settings, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(StartBroker(passwords.string()));
    ASSERT_TRUE(StartLumivo());
    EXPECT_TRUE(WaitUntil([&] {
        return Log().find("MQTT: Der Broker 127.0.0.1:1883 lehnt die Anmeldung ab: nicht berechtigt (Benutzername "
                          "oder Passwort falsch oder fehlend).") != std::string::npos;
    })) << Log();
    // The log is searched for the password only after the process has ended, so everything it
    // wrote is covered.
    lumivo_.Stop(5s);
    EXPECT_EQ(Log().find("falsch-geheim"), std::string::npos);

    // With the right one it comes online.
    WriteFile(settings, "user=lokfuehrer\npassword=richtig-geheim\n");
    // Started again with the right password in the same file; it must connect and still never log
    // the password.
    ASSERT_TRUE(StartLumivo());
    EXPECT_TRUE(WaitUntil([&] { return Log().find("MQTT: verbunden mit 127.0.0.1:1883") != std::string::npos; })) << Log();
    EXPECT_EQ(Log().find("richtig-geheim"), std::string::npos);
}

// A password in a file others can read is not used, and the log says why.
TEST_F(MqttBroker, PasswordInReadableFileIsRefused)
{
    const fs::path settings = dir_.path() / "config/lumivo/mqtt.ini";
    WriteFile(settings, "user=lokfuehrer\npassword=offen-lesbar\n");
    // Same kind of file as above but readable by others; the program refuses the password and says
    // why without printing it.
    fs::permissions(settings, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    ASSERT_TRUE(StartLumivo());
    EXPECT_TRUE(WaitUntil([&] { return Log().find("ist für andere lesbar") != std::string::npos; })) << Log();
    EXPECT_EQ(Log().find("offen-lesbar"), std::string::npos);
}

}  // namespace
