// SPDX-License-Identifier: GPL-3.0-or-later
// Lumivo on an MQTT broker: a peer of the player that publishes its state and availability,
// takes start, stop, time and speed commands, and announces itself to Home Assistant.
// libmosquitto runs on a thread of its own; every message reaches the player on its own
// thread through Qt's event queue, so the 1 ms tick never waits for the network.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <memory>
#include <condition_variable>
#include <functional>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct mosquitto;
struct mosquitto_message;

namespace lumivo {

class TPlayer;
struct TCommandLine;

struct TMqttSettings {
    QString host;  // empty: no broker
    quint16 port = 1883;
    QString topic = QStringLiteral("lumivo");  // the base topic
    QString user;
    QString password;  // kept only in the 0600 settings file, never logged
    QString cafile;    // TLS with this CA file; empty: no TLS
};

// ~/.config/lumivo/mqtt.ini (XDG_CONFIG_HOME respected).
QString MqttSettingsPath();
// Reads path; a missing file gives the defaults. A password in a file that others may read
// is left out with a German warning.
TMqttSettings ReadMqttSettings(const QString& path, QStringList* warnings);
// Writes settings to path with mode 0600 from the first byte on.
bool WriteMqttSettings(const QString& path, const TMqttSettings& settings, QString* error);

// "HOST" or "HOST:PORT" (port 1..65535); false for anything else.
bool ParseMqttAddress(const QString& text, QString& host, quint16& port);
// A base topic may not be empty, hold wildcards (+ #) or start or end with "/".
bool ValidMqttTopic(const QString& topic);

// Carries out command (the part after BASE/cmd/) with payload on player. Returns the German
// reason when it is refused; then nothing changed.
std::string ApplyMqttCommand(TPlayer& player, const std::string& command, const std::string& payload);

// The retained Home Assistant discovery configs for base: topic and JSON payload each. Groups
// from groupCount up to oldGroupCount get an empty payload, which removes them.
std::vector<std::pair<std::string, std::string>> MqttDiscoveryConfigs(const std::string& base, const TPlayer& player,
                                                                      size_t oldGroupCount);

class TMqttLink;

// The link that the command line (--mqtt, --mqtt-topic) and the settings file ask for; null
// when neither names a broker. What is wrong with the settings goes to the log.
std::unique_ptr<TMqttLink> StartMqtt(const TCommandLine& commandline, TPlayer& player);

class TMqttLink : public QObject {
    Q_OBJECT
public:
    // Starts connecting at once, in the background. settings.host must not be empty.
    TMqttLink(TPlayer& player, const TMqttSettings& settings, QObject* parent = nullptr);
    // Publishes offline, disconnects and waits for the network thread (a few seconds at most).
    ~TMqttLink() override;

    bool Connected() const { return connected_; }
    const TMqttSettings& Settings() const { return settings_; }
    // Another peer's topic on this connection (the followed clock): subscribed now and after
    // every reconnect; its messages go to onMessage, a lost connection to onLost, both on the
    // player's thread. An empty topic ends it.
    void Listen(const std::string& topic, std::function<void(const QByteArray&)> onMessage,
                std::function<void()> onLost);
    // German, for the window and the log: "verbunden mit …", "keine Verbindung …".
    QString StatusText() const { return status_; }

signals:
    void StatusChanged(const QString& text);

private:
    // On the network thread.
    void Run();
    void WaitBeforeRetry(int seconds);
    // On the player's thread.
    void OnConnected();
    void OnRefused(int code);
    void OnLost(const QString& reason, int retrySeconds, bool refused);
    void OnMessage(const QByteArray& topic, const QByteArray& payload);
    void PlayerChanged(unsigned changes);
    void PublishState(bool always);
    void PublishDiscovery();
    void Publish(const std::string& topic, const std::string& payload, bool retain, int qos = 0);
    void SetStatus(const QString& text);
    QString Address() const;

    static void ConnectCallback(::mosquitto*, void* self, int code);
    static void MessageCallback(::mosquitto*, void* self, const ::mosquitto_message* message);

    TPlayer& player_;
    TMqttSettings settings_;
    std::string base_;
    ::mosquitto* mosq_ = nullptr;
    int handle_ = 0;
    bool connected_ = false;
    QString status_;
    QString lastFailure_;
    std::string lastState_;
    size_t groupCount_ = 0;
    QTimer changed_;   // gathers the notifications of a burst of commands into one state
    QTimer everySecond_;

    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::atomic<bool> stop_{false};     // end the thread now
    std::atomic<bool> leaving_{false};  // end it once the goodbye is on the wire
    std::atomic<int> refused_{0};       // the broker's refusal of this attempt, 0 for none
    std::atomic<bool> sessionUp_{false};  // the broker took this attempt's login
    std::string listenTopic_;              // guarded by mutex_: the callbacks read it
    std::function<void(const QByteArray&)> listenMessage_;
    std::function<void()> listenLost_;
};

}  // namespace lumivo
