// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/mqttlink.h"

#include "app/commandline.h"
#include "app/logging.h"
#include "app/privatefile.h"
#include "engine/player.h"
#include "engine/statedocument.h"
#include "support/limits.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>

#include <mosquitto.h>

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace lumivo {

namespace {

// Upper bound for the retry delay in Run: the waits between failed attempts go 1, 2, 4, 8 and then
// stay at 10 seconds.
constexpr int MaxRetrySeconds = 10;
// Keep-alive handed to mosquitto_connect_async; when the client stays silent longer than about
// this, the broker drops it and publishes the will.
constexpr int KeepAliveSeconds = 30;
// ApplyMqttCommand checks this before any parsing; the longest accepted payloads are a
// five-character time and a six-digit speed.
constexpr size_t MaxPayload = 64;  // no command needs more

QString Text(const std::string& text) { return QString::fromStdString(text); }

// The broker's answer to the login in German (MQTT 3.1.1 return codes).
QString RefusalText(int code)
{
    // Codes 1 to 5 are the MQTT 3.1.1 CONNACK return codes; any other code falls through to the
    // numbered default.
    switch (code) {
    case 1: return QStringLiteral("der Broker spricht diese MQTT-Version nicht");
    case 2: return QStringLiteral("der Broker lehnt die Client-Kennung ab");
    case 3: return QStringLiteral("der MQTT-Dienst des Brokers ist nicht verfügbar");
    case 4: return QStringLiteral("Benutzername oder Passwort falsch");
    case 5: return QStringLiteral("nicht berechtigt (Benutzername oder Passwort falsch oder fehlend)");
    default: return QStringLiteral("Anmeldung abgelehnt (Code %1)").arg(code);
    }
}

// rc is a libmosquitto result; error is the errno that the caller captured right after the call,
// and it is consulted only for MOSQ_ERR_ERRNO.
QString ErrorText(int rc, int error)
{
    if (rc == MOSQ_ERR_ERRNO) {
        switch (error) {
        case ECONNREFUSED: return QStringLiteral("Verbindung abgelehnt");
        case ENETUNREACH: return QStringLiteral("Netz nicht erreichbar");
        case EHOSTUNREACH: return QStringLiteral("Rechner nicht erreichbar");
        case ETIMEDOUT: return QStringLiteral("Zeitüberschreitung");
        // Other errno values get the system's text, decoded in the locale's encoding.
        default: return QString::fromLocal8Bit(std::strerror(error));
        }
    }
    switch (rc) {
    case MOSQ_ERR_CONN_LOST: return QStringLiteral("Verbindung verloren");
    case MOSQ_ERR_NO_CONN: return QStringLiteral("keine Verbindung");
    case MOSQ_ERR_EAI: return QStringLiteral("Rechnername nicht gefunden");
    case MOSQ_ERR_TLS: return QStringLiteral("TLS-Fehler");
    // Other library codes get libmosquitto's own text.
    default: return QString::fromUtf8(mosquitto_strerror(rc));
    }
}

// HH:MM, 00:00 to 23:59.
bool ParseCommandTime(const std::string& text, uint32_t& ms)
{
    // Exactly five characters with the colon in the middle, so "7:30" and "07:30:00" are refused.
    if (text.size() != 5 || text[2] != ':') return false;
    // Checking the four digit positions first keeps each subtraction of '0' within 0..9.
    for (size_t i : {0, 1, 3, 4})
        if (text[i] < '0' || text[i] > '9') return false;
    const uint32_t h = static_cast<uint32_t>((text[0] - '0') * 10 + (text[1] - '0'));
    const uint32_t m = static_cast<uint32_t>((text[3] - '0') * 10 + (text[4] - '0'));
    if (h > 23 || m > 59) return false;
    // Milliseconds since midnight: "07:30" gives (7*60+30)*60000 = 27000000; the largest, "23:59",
    // gives 86340000, well inside uint32_t.
    ms = (h * 60 + m) * 60000;
    return true;
}

// A whole number without sign, spaces or anything else, below a million.
bool ParseCommandSpeed(const std::string& text, int32_t& speed)
{
    // At most six digits keeps the value at or below 999999, so the accumulation cannot overflow
    // int32_t; the caller checks MinSpeed and MaxSpeed.
    if (text.empty() || text.size() > 6) return false;
    int32_t value = 0;
    for (char c : text) {
        // Signs, spaces and decimal points are refused, so "+5" and " 5" fail; leading zeros pass,
        // and "007" gives 7.
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    speed = value;
    return true;
}

// Every character outside letters, digits, underscore and hyphen becomes an underscore: base
// "home/lumivo" gives "home_lumivo".
QString NodeId(const std::string& base)
{
    QString id = Text(base);
    id.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]")), QStringLiteral("_"));
    return id;
}

}  // namespace

// ---- Settings ------------------------------------------------------------------------------

QString MqttSettingsPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/lumivo/mqtt.ini");
}

TMqttSettings ReadMqttSettings(const QString& path, QStringList* warnings)
{
    TMqttSettings s;
    // Without a file the struct's defaults stand, including an empty host, so StartMqtt creates no
    // link.
    if (!QFileInfo::exists(path)) return s;
    QSettings file(path, QSettings::IniFormat);
    s.host = file.value(QStringLiteral("host")).toString();
    // A missing key gives 1883; a value that is not a number reads as 0 and is replaced further
    // down.
    s.port = static_cast<quint16>(file.value(QStringLiteral("port"), 1883).toUInt());
    // The fallback is the struct's own default topic, so a file without the key keeps "lumivo".
    s.topic = file.value(QStringLiteral("topic"), s.topic).toString();
    s.user = file.value(QStringLiteral("user")).toString();
    s.cafile = file.value(QStringLiteral("cafile")).toString();
    const QString password = file.value(QStringLiteral("password")).toString();
    struct stat st {};
    // The password is dropped only when stat succeeds and the mode grants group or other bits:
    // mode 0640 has 040 set and triggers the warning, 0600 does not. If stat fails, the password
    // is kept.
    if (!password.isEmpty() && ::stat(QFile::encodeName(path).constData(), &st) == 0 && (st.st_mode & 077) != 0) {
        if (warnings)
            *warnings << QStringLiteral("%1 ist für andere lesbar; das MQTT-Passwort darin wird nicht verwendet "
                                        "(„chmod 600 %1“ behebt das).")
                             .arg(path);
    } else {
        s.password = password;
    }
    // Port 0 never reaches the library.
    if (s.port == 0) s.port = 1883;
    return s;
}

bool WriteMqttSettings(const QString& path, const TMqttSettings& s, QString* error)
{
    // QSettings writes through a file of its own: build the text here and save it safely.
    // Quoted as QSettings reads them back, so that ; = and quotes in a password survive.
    const auto quoted = [](QString value) {
        // Backslashes are doubled before quotes are escaped, so the backslash added for a quote is
        // not doubled again: a password a"b is written as "a\"b".
        value.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
        return u'"' + value + u'"';
    };
    // Chained arg fills the lowest placeholder each time: %1 gets the host, %2 the unquoted port,
    // and %3 to %6 the four quoted strings in one call.
    QString text = QStringLiteral("host=%1\nport=%2\ntopic=%3\nuser=%4\npassword=%5\ncafile=%6\n")
                       .arg(quoted(s.host))
                       .arg(s.port)
                       .arg(quoted(s.topic), quoted(s.user), quoted(s.password), quoted(s.cafile));
    // The result and message of WritePrivateFile are passed on as they are.
    return WritePrivateFile(path, text, error);
}

bool ParseMqttAddress(const QString& text, QString& host, quint16& port)
{
    // The host may hold only letters, digits, dot, underscore and hyphen, so IPv6 literals and
    // URLs with a scheme fail; the optional port is one to five digits.
    static const QRegularExpression form(QStringLiteral("^([A-Za-z0-9._-]+)(?::(\\d{1,5}))?$"));
    const auto m = form.match(text);
    if (!m.hasMatch()) return false;
    // Without ":PORT" the standard MQTT port 1883 is used.
    uint value = 1883;
    if (m.hasCaptured(2)) {
        value = m.captured(2).toUInt();
        // Five digits can still be out of range: "broker:70000" and "broker:0" are refused, while
        // "broker:8883" gives 8883.
        if (value < 1 || value > 65535) return false;
    }
    // The outputs are written only on success; on false the caller's values stay as they were.
    host = m.captured(1);
    port = static_cast<quint16>(value);
    return true;
}

bool ValidMqttTopic(const QString& topic)
{
    // The base is joined with suffixes such as /cmd/+, /state and /status, so a wildcard in it, or
    // a slash at either end, would give other filters or empty topic levels. The UTF-8 form must
    // be shorter than 200 bytes.
    return !topic.isEmpty() && !topic.contains(u'+') && !topic.contains(u'#') && !topic.startsWith(u'/') &&
           !topic.endsWith(u'/') && topic.toUtf8().size() < 200;
}

// ---- Commands and discovery ----------------------------------------------------------------

std::string ApplyMqttCommand(TPlayer& player, const std::string& command, const std::string& payload)
{
    // The length check comes first, so an oversized payload is refused even for an unknown
    // command, and also while a clock is followed.
    if (payload.size() > MaxPayload)
        return "Befehl „" + command + "“ abgelehnt: die Nachricht ist länger als " + std::to_string(MaxPayload) +
               " Zeichen.";
    // A followed layout clock alone starts, stops and sets the time.
    if ((command == "start" || command == "stop" || command == "running" || command == "time") &&
        player.FollowingClock())
        return "Befehl „" + command + "“ abgelehnt: " + player.FollowingRefusal();
    // start and stop ignore their payload.
    if (command == "start") {
        player.Start();
    } else if (command == "stop") {
        player.Stop();
    } else if (command == "running") {
        // The match is exact and case-sensitive, so "on" and "ON\n" are refused; these are the
        // payload_on and payload_off of the discovery switch.
        if (payload == "ON")
            player.Start();
        else if (payload == "OFF")
            player.Stop();
        else
            return "Befehl „running“ abgelehnt: „" + payload + "“ ist weder ON noch OFF.";
    } else if (command == "time") {
        uint32_t ms = 0;
        if (!ParseCommandTime(payload, ms))
            return "Befehl „time“ abgelehnt: „" + payload + "“ ist keine Uhrzeit von 00:00 bis 23:59 (HH:MM).";
        player.SetTime(ms);
    } else if (command == "speed") {
        // speed is not among the commands refused while a layout clock is followed, so it still
        // applies then.
        int32_t speed = 0;
        // The range check follows the parse, because ParseCommandSpeed on its own accepts 0 to
        // 999999.
        if (!ParseCommandSpeed(payload, speed) || speed < MinSpeed || speed > MaxSpeed)
            return "Befehl „speed“ abgelehnt: „" + payload + "“ ist keine ganze Zahl von " + std::to_string(MinSpeed) +
                   " bis " + std::to_string(MaxSpeed) + ".";
        player.SetSpeed(speed);
    } else {
        return "Unbekannter Befehl „" + command + "“ (bekannt sind start, stop, running, time und speed).";
    }
    // An empty string tells the caller that the command was carried out.
    return {};
}

std::vector<std::pair<std::string, std::string>> MqttDiscoveryConfigs(const std::string& base, const TPlayer& player,
                                                                      size_t oldGroupCount)
{
    // All entities carry the same device object, so Home Assistant files them under one device
    // identified by node.
    const QString node = NodeId(base);
    // Every entity reads the one retained JSON state document and picks out its field with its
    // value_template.
    const QString state = Text(base) + QStringLiteral("/state");
    const QJsonObject device{{QStringLiteral("identifiers"), QJsonArray{node}},
                             {QStringLiteral("name"), QStringLiteral("Lumivo")},
                             {QStringLiteral("manufacturer"), QStringLiteral("Lumivo")},
                             {QStringLiteral("model"), QStringLiteral("Tag-und-Nacht-Beleuchtung")}};
    std::vector<std::pair<std::string, std::string>> configs;
    // config is taken by value, so each call starts from its own object. For base "lumivo" the
    // running switch goes to homeassistant/switch/lumivo/running/config.
    auto add = [&](const QString& component, const QString& object, QJsonObject config) {
        config[QStringLiteral("unique_id")] = node + u'_' + object;
        config[QStringLiteral("object_id")] = node + u'_' + object;
        config[QStringLiteral("state_topic")] = state;
        config[QStringLiteral("availability_topic")] = Text(base) + QStringLiteral("/status");
        config[QStringLiteral("payload_available")] = QStringLiteral("online");
        config[QStringLiteral("payload_not_available")] = QStringLiteral("offline");
        config[QStringLiteral("device")] = device;
        configs.emplace_back(QStringLiteral("homeassistant/%1/%2/%3/config").arg(component, node, object).toStdString(),
                             QJsonDocument(config).toJson(QJsonDocument::Compact).toStdString());
    };
    add(QStringLiteral("sensor"), QStringLiteral("time"),
        {{QStringLiteral("name"), QStringLiteral("Modellzeit")},
         {QStringLiteral("icon"), QStringLiteral("mdi:clock-outline")},
         {QStringLiteral("value_template"), QStringLiteral("{{ value_json.time }}")}});
    add(QStringLiteral("switch"), QStringLiteral("running"),
        {{QStringLiteral("name"), QStringLiteral("Tagesablauf läuft")},
         {QStringLiteral("command_topic"), Text(base) + QStringLiteral("/cmd/running")},
         {QStringLiteral("payload_on"), QStringLiteral("ON")},
         {QStringLiteral("payload_off"), QStringLiteral("OFF")},
         {QStringLiteral("value_template"), QStringLiteral("{{ 'ON' if value_json.running else 'OFF' }}")}});
    add(QStringLiteral("number"), QStringLiteral("speed"),
        {{QStringLiteral("name"), QStringLiteral("Zeit-Beschleunigung")},
         {QStringLiteral("command_topic"), Text(base) + QStringLiteral("/cmd/speed")},
         {QStringLiteral("min"), MinSpeed},
         {QStringLiteral("max"), MaxSpeed},
         {QStringLiteral("step"), 1},
         {QStringLiteral("mode"), QStringLiteral("box")},
         {QStringLiteral("value_template"), QStringLiteral("{{ value_json.speed }}")}});
    // Names and object ids count groups from 1, while the template index counts from 0: the first
    // group is group1 and reads groups[0].
    const std::vector<TLampGroup> groups = LampGroups(player.Entries());
    for (size_t i = 0; i < groups.size(); ++i) {
        const TLampGroup& g = groups[i];
        add(QStringLiteral("sensor"), QStringLiteral("group%1").arg(i + 1),
            {{QStringLiteral("name"), QStringLiteral("Lampengruppe %1 (Kanäle %2, %3, %4)")
                                          .arg(i + 1)
                                          .arg(g[0])
                                          .arg(g[1])
                                          .arg(g[2])},
             {QStringLiteral("icon"), QStringLiteral("mdi:palette")},
             {QStringLiteral("value_template"), QStringLiteral("{{ value_json.groups[%1].color }}").arg(i)}});
    }
    // Groups that were announced before but exist no more get an empty retained payload: with 4
    // old groups and 2 now, group3 and group4 are cleared.
    for (size_t i = groups.size(); i < oldGroupCount; ++i)
        configs.emplace_back(
            QStringLiteral("homeassistant/sensor/%1/group%2/config").arg(node).arg(i + 1).toStdString(), std::string());
    return configs;
}

std::unique_ptr<TMqttLink> StartMqtt(const TCommandLine& cl, TPlayer& player)
{
    QStringList warnings;
    // The settings file comes first and the command line overrides it; a host given there replaces
    // both host and port.
    TMqttSettings settings = ReadMqttSettings(MqttSettingsPath(), &warnings);
    for (const QString& warning : warnings) qCWarning(lcMqtt).noquote() << QStringLiteral("MQTT:") << warning;
    if (cl.mqttHost) {
        settings.host = *cl.mqttHost;
        settings.port = cl.mqttPort;
    }
    if (cl.mqttTopic) settings.topic = *cl.mqttTopic;
    // With no host from either source there is no link, and the topic is not checked.
    if (settings.host.isEmpty()) return nullptr;
    // An unusable topic from either source falls back to "lumivo" and does not stop MQTT.
    if (!ValidMqttTopic(settings.topic)) {
        qCWarning(lcMqtt).noquote() << QStringLiteral("MQTT: Basis-Topic „%1“ unbrauchbar, nehme „lumivo“")
                                           .arg(settings.topic);
        settings.topic = QStringLiteral("lumivo");
    }
    // The link starts connecting in its own constructor.
    return std::make_unique<TMqttLink>(player, settings);
}

// ---- The link ------------------------------------------------------------------------------

TMqttLink::TMqttLink(TPlayer& player, const TMqttSettings& settings, QObject* parent)
    : QObject(parent), player_(player), settings_(settings), base_(settings.topic.toStdString())
{
    // A function-local static runs mosquitto_lib_init once per process, however many links are
    // created.
    static const int initialised = mosquitto_lib_init();
    (void)initialised;
    // A null id makes libmosquitto pick a random client id; the clean session flag is true. this
    // comes back as the data pointer in both callbacks.
    mosq_ = mosquitto_new(nullptr, true, this);
    // Tells libmosquitto that the application uses threads of its own and drives mosquitto_loop
    // itself.
    mosquitto_threaded_set(mosq_, true);
    mosquitto_connect_callback_set(mosq_, &TMqttLink::ConnectCallback);
    mosquitto_message_callback_set(mosq_, &TMqttLink::MessageCallback);
    const std::string status = base_ + "/status";
    // A retained QoS 1 will: if the connection breaks without a disconnect, the broker publishes
    // the 7-byte "offline" on BASE/status.
    mosquitto_will_set(mosq_, status.c_str(), 7, "offline", 1, true);
    // Without a user no credentials are sent; a user with an empty password sends the user name
    // alone.
    if (!settings_.user.isEmpty())
        mosquitto_username_pw_set(mosq_, settings_.user.toUtf8().constData(),
                                  settings_.password.isEmpty() ? nullptr : settings_.password.toUtf8().constData());
    // A CA file turns on TLS with that CA and no client certificate; a failure is only logged, and
    // connecting goes ahead.
    if (!settings_.cafile.isEmpty()) {
        const int rc = mosquitto_tls_set(mosq_, QFile::encodeName(settings_.cafile).constData(), nullptr, nullptr,
                                         nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS)
            qCWarning(lcMqtt).noquote() << QStringLiteral("MQTT: CA-Datei %1 unbrauchbar: %2")
                                               .arg(settings_.cafile, ErrorText(rc, errno));
    }

    // PlayerChanged starts this only when it is idle, so every notification within those 20 ms
    // ends in one state publish.
    changed_.setSingleShot(true);
    changed_.setInterval(20);
    connect(&changed_, &QTimer::timeout, this, [this] { PublishState(false); });
    everySecond_.setInterval(1000);
    // While the clock runs, every second; while it stands, whatever the ticks changed since
    // (the colours right after the start, before the first tick, were not yet the time's).
    connect(&everySecond_, &QTimer::timeout, this, [this] { PublishState(player_.Running()); });
    everySecond_.start();
    // The handle is given back first thing in the destructor.
    handle_ = player_.Subscribe([this](unsigned changes) { PlayerChanged(changes); });

    SetStatus(QStringLiteral("verbinde mit %1 …").arg(Address()));
    qCInfo(lcMqtt).noquote() << QStringLiteral("MQTT: verbinde mit %1, Basis-Topic %2%3")
                                    .arg(Address(), settings_.topic,
                                         settings_.user.isEmpty() ? QString()
                                                                  : QStringLiteral(", Benutzer %1").arg(settings_.user));
    // The thread starts last, because Run reads the fields and the callbacks fire as soon as it
    // runs.
    thread_ = std::thread([this] { Run(); });
}

TMqttLink::~TMqttLink()
{
    // Unsubscribing first keeps player notifications from scheduling publishes during the
    // teardown.
    player_.Unsubscribe(handle_);
    if (connected_) {
        // An orderly end says offline itself; the will is for the other ends.
        Publish(base_ + "/status", "offline", true, 1);
        // leaving_ lets Run keep looping for up to three seconds, so the queued offline message
        // and the disconnect get sent; without a connection stop_ ends it at once.
        leaving_ = true;
        mosquitto_disconnect(mosq_);
    } else {
        stop_ = true;
    }
    // Wakes Run if it sits in WaitBeforeRetry, whose predicate checks both flags.
    wake_.notify_all();
    // The join comes before mosquitto_destroy, since Run uses mosq_ until it returns.
    thread_.join();
    mosquitto_destroy(mosq_);
    qCInfo(lcMqtt).noquote() << QStringLiteral("MQTT: getrennt von %1").arg(Address());
}

QString TMqttLink::Address() const { return QStringLiteral("%1:%2").arg(settings_.host).arg(settings_.port); }

void TMqttLink::Run()
{
    const QByteArray host = settings_.host.toUtf8();
    int delay = 1;
    bool first = true;
    // The three seconds count from the first loop pass that sees leaving_, not from the link's
    // start.
    const auto goodbyeDeadline = [] { return std::chrono::steady_clock::now() + std::chrono::seconds(3); };
    auto deadline = goodbyeDeadline();
    bool deadlineSet = false;
    while (!stop_) {
        // Cleared for each attempt, so a refusal from an earlier attempt does not change this
        // attempt's reason.
        refused_ = 0;
        // Only the first attempt passes host, port and keep-alive; later ones reuse them.
        int rc = first ? mosquitto_connect_async(mosq_, host.constData(), settings_.port, KeepAliveSeconds)
                       : mosquitto_reconnect_async(mosq_);
        // errno is read right after each call, before anything else can overwrite it.
        int error = errno;
        first = false;
        while (rc == MOSQ_ERR_SUCCESS && !stop_) {
            // Waits up to 100 ms per pass, so the flags are seen within about that time; a broken
            // connection returns an error and ends the inner loop.
            rc = mosquitto_loop(mosq_, 100, 1);
            error = errno;
            if (leaving_) {
                if (!deadlineSet) {
                    deadline = goodbyeDeadline();
                    deadlineSet = true;
                }
                // After the disconnect the loop normally returns an error by itself; the deadline
                // ends it when it does not.
                if (std::chrono::steady_clock::now() > deadline) stop_ = true;
            }
        }
        // When leaving, no lost message and no new attempt follow.
        if (stop_ || leaving_) break;
        // Back to 1 s after a connection that stood; doubling up to the limit while it fails.
        if (sessionUp_.exchange(false)) delay = 1;
        // A non-zero value from ConnectCallback means the broker refused the login, so its CONNACK
        // text is used instead of the transport error.
        const int code = refused_;
        const QString reason = code != 0 ? RefusalText(code) : ErrorText(rc, error);
        const int wait = delay;
        // OnLost runs on the player's thread; the lambda captures copies, so nothing on the
        // network thread's stack is shared.
        QMetaObject::invokeMethod(
            this, [this, reason, wait, code] { OnLost(reason, wait, code != 0); }, Qt::QueuedConnection);
        WaitBeforeRetry(wait);
        // Failures wait 1, 2, 4, 8, 10, 10 … seconds; a session that came up resets the delay to 1
        // before the next wait.
        delay = std::min(delay * 2, MaxRetrySeconds);
    }
}

void TMqttLink::WaitBeforeRetry(int seconds)
{
    std::unique_lock lock(mutex_);
    // Returns early when the destructor has set either flag and notified; otherwise it times out
    // after the given seconds.
    wake_.wait_for(lock, std::chrono::seconds(seconds), [this] { return stop_.load() || leaving_.load(); });
}

// Runs on the network thread, inside mosquitto_loop.
void TMqttLink::ConnectCallback(struct mosquitto* mosq, void* data, int code)
{
    auto* self = static_cast<TMqttLink*>(data);
    if (code != 0) {
        // Set before the queued call, so Run sees the refusal when the loop ends.
        self->refused_ = code;
        QMetaObject::invokeMethod(self, [self, code] { self->OnRefused(code); }, Qt::QueuedConnection);
        return;
    }
    // Tells Run to reset its backoff once this session ends.
    self->sessionUp_ = true;
    const std::string commands = self->base_ + "/cmd/+";
    // Subscriptions are made again on every successful login, at QoS 0.
    mosquitto_subscribe(mosq, nullptr, commands.c_str(), 0);
    {
        // Listen writes listenTopic_ on the player's thread, hence the lock.
        std::lock_guard lock(self->mutex_);
        if (!self->listenTopic_.empty()) mosquitto_subscribe(mosq, nullptr, self->listenTopic_.c_str(), 0);
    }
    QMetaObject::invokeMethod(self, [self] { self->OnConnected(); }, Qt::QueuedConnection);
}

void TMqttLink::MessageCallback(struct mosquitto*, void* data, const struct mosquitto_message* message)
{
    auto* self = static_cast<TMqttLink*>(data);
    // Topic and payload are copied because the message belongs to libmosquitto and is valid only
    // during the callback.
    QByteArray topic(message->topic);
    QByteArray payload(static_cast<const char*>(message->payload), message->payloadlen);
    QMetaObject::invokeMethod(
        self, [self, topic = std::move(topic), payload = std::move(payload)] { self->OnMessage(topic, payload); },
        Qt::QueuedConnection);
}

void TMqttLink::OnConnected()
{
    connected_ = true;
    // Cleared so that the next failure after this connection is logged again.
    lastFailure_.clear();
    qCInfo(lcMqtt).noquote() << QStringLiteral("MQTT: verbunden mit %1").arg(Address());
    SetStatus(QStringLiteral("verbunden mit %1").arg(Address()));
    // Retained, so it replaces the will's "offline" for later subscribers.
    Publish(base_ + "/status", "online", true, 1);
    // With groupCount_ at 0, this discovery round sends no removal payloads.
    groupCount_ = 0;
    PublishDiscovery();
    // A moment later, when the ticks have evaluated the time (at the start, none has yet).
    lastState_.clear();
    changed_.start();
}

void TMqttLink::OnRefused(int code)
{
    // The login itself was refused: say so once, as it stays so until the settings change.
    const QString text = QStringLiteral("Der Broker %1 lehnt die Anmeldung ab: %2.").arg(Address(), RefusalText(code));
    // Logged only when the text changed; SetStatus skips repeats itself.
    if (text != lastFailure_) qCWarning(lcMqtt).noquote() << QStringLiteral("MQTT:") << text;
    lastFailure_ = text;
    SetStatus(text);
}

void TMqttLink::OnLost(const QString& reason, int retrySeconds, bool refused)
{
    const bool was = connected_;
    connected_ = false;
    // The listener hears of every loss, refusals and failures before any connection included.
    if (listenLost_) listenLost_();
    const QString text = was ? QStringLiteral("Verbindung zu %1 verloren (%2)").arg(Address(), reason)
                             : QStringLiteral("keine Verbindung zu %1 (%2)").arg(Address(), reason);
    // A broker that stays away is told once, not every few seconds.
    if (refused) return;  // OnRefused has told why
    // Logged when a standing connection was lost or when the reason is new; identical repeated
    // failures only update the status.
    if (was || reason != lastFailure_)
        qCWarning(lcMqtt).noquote() << QStringLiteral("MQTT: %1; neuer Versuch in %2 s, dann alle höchstens %3 s")
                                           .arg(text)
                                           .arg(retrySeconds)
                                           .arg(MaxRetrySeconds);
    lastFailure_ = reason;
    SetStatus(text + QStringLiteral("; neuer Versuch läuft"));
}

void TMqttLink::Listen(const std::string& topic, std::function<void(const QByteArray&)> onMessage,
                       std::function<void()> onLost)
{
    std::string old;
    {
        std::lock_guard lock(mutex_);
        // The swap happens under the lock because ConnectCallback reads listenTopic_ on the
        // network thread.
        old = listenTopic_;
        listenTopic_ = topic;
    }
    listenMessage_ = std::move(onMessage);
    listenLost_ = std::move(onLost);
    // Also while the login may be under way: the connect callback may have run before the
    // topic was set. Without a connection these fail harmlessly; the next login subscribes.
    if (!old.empty() && old != topic) mosquitto_unsubscribe(mosq_, nullptr, old.c_str());
    if (!topic.empty()) mosquitto_subscribe(mosq_, nullptr, topic.c_str(), 0);
}

void TMqttLink::OnMessage(const QByteArray& topic, const QByteArray& payload)
{
    // A message on the followed topic goes to the listener alone, even if it also lies under
    // BASE/cmd/.
    if (listenMessage_ && topic.toStdString() == listenTopic_) {
        listenMessage_(payload);
        return;
    }
    const QByteArray prefix = QByteArray::fromStdString(base_ + "/cmd/");
    if (!topic.startsWith(prefix)) return;
    // What follows the prefix is the command: BASE/cmd/speed gives "speed".
    const std::string command = topic.mid(prefix.size()).toStdString();
    std::string error;
    // Exceptions from the player become refusal texts, so none leaves this queued call.
    try {
        error = ApplyMqttCommand(player_, command, payload.toStdString());
    } catch (const std::exception& e) {
        error = "Befehl „" + command + "“ abgelehnt: " + e.what();
    }
    if (error.empty()) return;
    qCInfo(lcMqtt).noquote() << QStringLiteral("MQTT:") << Text(error);
    // Not retained and QoS 0, so only subscribers present at that moment receive the refusal.
    Publish(base_ + "/error", error, false);
}

void TMqttLink::PlayerChanged(unsigned changes)
{
    // A schedule change republishes discovery so the group entities follow it; the state itself
    // goes through the timer.
    if (changes & PlayerScheduleChanged) PublishDiscovery();
    // A running timer is left alone, so a burst keeps its first deadline and is not pushed back.
    if (!changed_.isActive()) changed_.start();
}

void TMqttLink::PublishState(bool always)
{
    // Nothing is queued while offline; OnConnected publishes afresh.
    if (!connected_) return;
    std::string state = StateDocument(player_);
    // The per-second timer passes true while the clock runs, so the state goes out every second
    // even when unchanged.
    if (!always && state == lastState_) return;
    Publish(base_ + "/state", state, true);
    lastState_ = std::move(state);
}

void TMqttLink::PublishDiscovery()
{
    if (!connected_) return;
    for (const auto& [topic, payload] : MqttDiscoveryConfigs(base_, player_, groupCount_)) Publish(topic, payload, true, 1);
    // Updated after publishing, so the next call can clear the groups that have disappeared.
    groupCount_ = LampGroups(player_.Entries()).size();
}

void TMqttLink::Publish(const std::string& topic, const std::string& payload, bool retain, int qos)
{
    // The result of mosquitto_publish is not checked; qos defaults to 0.
    mosquitto_publish(mosq_, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), qos, retain);
}

void TMqttLink::SetStatus(const QString& text)
{
    // Repeated texts emit nothing, so the status calls made on each retry do not flood listeners.
    if (text == status_) return;
    status_ = text;
    emit StatusChanged(text);
}

}  // namespace lumivo
