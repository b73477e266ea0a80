// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/clocklink.h"

#include "app/logging.h"
#include "app/mqttlink.h"
#include "engine/player.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QUrl>
#include <QWebSocket>

#include <mosquitto.h>

#include <algorithm>

namespace lumivo {

namespace {

QString Text(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// ---- The common part -----------------------------------------------------------------------

TClockLink::TClockLink(TPlayer& player, const TClockSource& source, QObject* parent)
    : QObject(parent), player_(player), source_(source), name_(Text(DescribeClockSource(source)))
{
    // The retry timer is single-shot: each loss schedules exactly one new Open.
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, [this] { Open(); });
}

TClockLink::~TClockLink() = default;

void TClockLink::Take(const TClockMessage& message)
{
    // Readings go straight to the player; kinds other than Reading and Rejected are ignored.
    if (message.kind == TClockMessage::Kind::Reading) {
        player_.FollowClock(message.reading);
        return;
    }
    if (message.kind != TClockMessage::Kind::Rejected) return;
    // A source that sends nothing but garbage may not flood the log.
    if (rejectedClock_.isValid() && rejectedClock_.elapsed() < 1000) {
        ++untold_;
        return;
    }
    if (untold_ > 0)
        qCWarning(lcClock).noquote() << QStringLiteral("Modelluhr %1: %2 weitere Nachrichten verworfen").arg(name_).arg(untold_);
    qCWarning(lcClock).noquote() << QStringLiteral("Modelluhr %1: Nachricht verworfen: %2").arg(name_, Text(message.reason));
    untold_ = 0;
    rejectedClock_.restart();
}

void TClockLink::Connected()
{
    // A successful connection resets the back-off to 1 s and forgets the last failure, so the next
    // loss is logged.
    up_ = true;
    delay_ = 1;
    lastFailure_.clear();
    qCInfo(lcClock).noquote() << QStringLiteral("Modelluhr %1: verbunden").arg(name_);
}

void TClockLink::Lost(const QString& reason)
{
    if (retry_.isActive()) return;  // an error and the disconnect that follows it are one loss
    const bool was = up_;
    up_ = false;
    player_.ClockSourceLost();
    // While the link is down, the same failure repeating is logged only once; a new reason, or a
    // loss after being connected, is logged again.
    if (was || reason != lastFailure_)
        qCWarning(lcClock).noquote() << QStringLiteral("Modelluhr %1: %2 (%3); neuer Versuch in %4 s, dann alle höchstens %5 s")
                                            .arg(name_,
                                                 was ? QStringLiteral("Verbindung verloren")
                                                     : QStringLiteral("keine Verbindung"),
                                                 reason)
                                            .arg(delay_)
                                            .arg(MaxClockRetrySeconds);
    lastFailure_ = reason;
    // The back-off doubles on each failure, 1, 2, 4, 8 s and so on, until it is capped at
    // MaxClockRetrySeconds; Connected resets it.
    retry_.start(delay_ * 1000);
    delay_ = std::min(delay_ * 2, MaxClockRetrySeconds);
}

// ---- JMRI ----------------------------------------------------------------------------------

TJmriClockLink::TJmriClockLink(TPlayer& player, const TClockSource& source, QObject* parent)
    : TClockLink(player, source, parent), socket_(new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this))
{
    // Messages and frames larger than MaxClockMessage are refused by the socket itself.
    socket_->setMaxAllowedIncomingMessageSize(MaxClockMessage);
    socket_->setMaxAllowedIncomingFrameSize(MaxClockMessage);
    connect(socket_, &QWebSocket::connected, this, [this] { Connected(); });
    connect(socket_, &QWebSocket::disconnected, this, [this] {
        // Pinging stops with the connection and starts again only on the next hello.
        ping_.stop();
        Lost(socket_->errorString().isEmpty() ? QStringLiteral("getrennt") : socket_->errorString());
    });
    connect(socket_, &QWebSocket::textMessageReceived, this, &TJmriClockLink::OnText);
    ping_.setSingleShot(false);
    // The ping runs repeatedly at the interval set when the hello arrives.
    connect(&ping_, &QTimer::timeout, this, [this] { socket_->sendTextMessage(QString::fromLatin1(JmriPing)); });
    Open();
}

TJmriClockLink::~TJmriClockLink()
{
    // No disconnected() into a half-destroyed link.
    socket_->disconnect(this);
    socket_->abort();
}

void TJmriClockLink::Open()
{
    QUrl url;
    url.setScheme(QStringLiteral("ws"));
    url.setHost(Text(source_.host));
    url.setPort(source_.port);
    url.setPath(QStringLiteral("/json"));
    socket_->open(url);
}

void TJmriClockLink::OnText(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    const TClockMessage m = ParseJmriMessage(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    if (m.kind == TClockMessage::Kind::Hello) {
        // A ping well within the heartbeat keeps the server from closing the connection.
        if (m.heartbeat > 0) ping_.start(static_cast<int>(std::max<uint32_t>(m.heartbeat * 8 / 10, 100)));
        // The time request goes out only after the hello, on every new connection.
        socket_->sendTextMessage(QString::fromLatin1(JmriTimeRequest));
        return;
    }
    Take(m);
}

// ---- Rocrail -------------------------------------------------------------------------------

TRocrailClockLink::TRocrailClockLink(TPlayer& player, const TClockSource& source, QObject* parent)
    : TClockLink(player, source, parent), socket_(new QTcpSocket(this))
{
    connect(socket_, &QTcpSocket::connected, this, [this] { Connected(); });
    // An error and the disconnect that follows both call Lost; the second is ignored because the
    // retry timer is already running.
    connect(socket_, &QTcpSocket::errorOccurred, this, [this] { Lost(socket_->errorString()); });
    connect(socket_, &QTcpSocket::disconnected, this, [this] { Lost(QStringLiteral("vom Server getrennt")); });
    connect(socket_, &QTcpSocket::readyRead, this, [this] {
        // All buffered bytes are read in chunks; the stream keeps partial messages between chunks
        // and may yield none or several messages per chunk.
        char buffer[16384];
        for (;;) {
            const qint64 n = socket_->read(buffer, sizeof buffer);
            if (n <= 0) break;
            for (const TClockMessage& m : stream_->Feed(std::string_view(buffer, static_cast<size_t>(n)))) Take(m);
        }
    });
    Open();
}

void TRocrailClockLink::Open()
{
    // Aborting first drops any earlier connection, and the fresh stream keeps its leftover bytes
    // out of the new one.
    socket_->abort();
    stream_ = std::make_unique<TRocrailStream>();  // a new connection starts a new stream
    socket_->connectToHost(Text(source_.host), source_.port);
}

// ---- MRclock -------------------------------------------------------------------------------

TMrclockClockLink::TMrclockClockLink(TPlayer& player, const TClockSource& source, QObject* parent)
    : TClockLink(player, source, parent), socket_(new QUdpSocket(this))
{
    connect(socket_, &QUdpSocket::readyRead, this, [this] {
        while (socket_->hasPendingDatagrams()) {
            // The buffer is one byte over the limit, so a larger datagram arrives cut to
            // MaxClockMessage + 1 bytes and can be told apart from one that fits.
            QByteArray datagram(static_cast<qsizetype>(MaxClockMessage) + 1, Qt::Uninitialized);
            const qint64 n = socket_->readDatagram(datagram.data(), datagram.size());
            if (n < 0) break;
            Take(ParseMrclockDatagram(std::string_view(datagram.constData(), static_cast<size_t>(n))));
        }
    });
    Open();
}

void TMrclockClockLink::Open()
{
    socket_->abort();
    // Every clock of the layout sends to the same port: share it with other listeners here.
    if (!socket_->bind(QHostAddress::AnyIPv4, source_.port, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
        // A failed bind counts as a loss and is retried with the usual back-off.
        Lost(QStringLiteral("UDP-Port %1 lässt sich nicht öffnen: %2").arg(source_.port).arg(socket_->errorString()));
        return;
    }
    // UDP has no connection, so a bound port counts as connected.
    Connected();
    const QHostAddress group(QString::fromLatin1(MrclockGroup));
    // A failed group join is only logged: datagrams sent straight to the port still arrive.
    if (!socket_->joinMulticastGroup(group))
        qCWarning(lcClock).noquote() << QStringLiteral("Modelluhr %1: Beitritt zur Gruppe %2 fehlgeschlagen (%3); "
                                                       "höre weiter auf UDP-Port %4")
                                            .arg(Name(), group.toString(), socket_->errorString())
                                            .arg(source_.port);
    else
        qCInfo(lcClock).noquote() << QStringLiteral("Modelluhr %1: Gruppe %2 auf UDP-Port %3")
                                         .arg(Name(), group.toString())
                                         .arg(source_.port);
}

// ---- MQTT ----------------------------------------------------------------------------------

TMqttClockLink::TMqttClockLink(TPlayer& player, const TClockSource& source, TMqttLink* shared, QObject* parent)
    : TClockLink(player, source, parent), shared_(shared)
{
    // On the shared path, payloads and losses come through the shared link's callbacks, and no
    // libmosquitto client of its own is made.
    if (shared_) {
        qCInfo(lcClock).noquote() << QStringLiteral("Modelluhr %1: über die MQTT-Verbindung von Lumivo").arg(Name());
        shared_->Listen(
            source_.topic, [this](const QByteArray& payload) { Payload(payload); },
            [this] { Lost(QStringLiteral("MQTT-Verbindung verloren")); });
        if (shared_->Connected()) Connected();
        return;
    }
    // The function-local static runs the library's setup once per process, however many links are
    // made.
    static const int initialised = mosquitto_lib_init();
    (void)initialised;
    // The client takes this object as user data; the callbacks below read it back to reach the
    // link.
    mosq_ = mosquitto_new(nullptr, true, this);
    mosquitto_reconnect_delay_set(mosq_, 1, MaxClockRetrySeconds, true);
    // These callbacks run on libmosquitto's thread. Subscribing on every successful connect
    // restores the topic after a reconnect, and the Qt side is only reached through queued calls
    // to this object.
    mosquitto_connect_callback_set(mosq_, [](::mosquitto* m, void* data, int code) {
        auto* self = static_cast<TMqttClockLink*>(data);
        if (code == 0) mosquitto_subscribe(m, nullptr, self->source_.topic.c_str(), 0);
        QMetaObject::invokeMethod(
            self,
            [self, code] {
                if (code == 0)
                    self->Connected();
                else
                    self->Lost(QStringLiteral("Anmeldung abgelehnt (Code %1)").arg(code));
            },
            Qt::QueuedConnection);
    });
    mosquitto_disconnect_callback_set(mosq_, [](::mosquitto*, void* data, int code) {
        auto* self = static_cast<TMqttClockLink*>(data);
        if (code == 0) return;  // our own goodbye
        QMetaObject::invokeMethod(self, [self] { self->Lost(QStringLiteral("Verbindung verloren")); },
                                  Qt::QueuedConnection);
    });
    mosquitto_message_callback_set(mosq_, [](::mosquitto*, void* data, const ::mosquitto_message* message) {
        auto* self = static_cast<TMqttClockLink*>(data);
        // Bounded here, before it is copied across: the parser refuses it with its reason.
        const int size = std::min(message->payloadlen, static_cast<int>(MaxClockMessage) + 1);
        // The library's message is valid only during the callback, so its bytes are copied before
        // the call is queued.
        QByteArray payload(static_cast<const char*>(message->payload), size);
        QMetaObject::invokeMethod(
            self, [self, payload = std::move(payload)] { self->Payload(payload); }, Qt::QueuedConnection);
    });
    Open();
}

TMqttClockLink::~TMqttClockLink()
{
    if (shared_) {
        // An empty topic and no callbacks leave the shared link holding nothing that points into
        // this object.
        shared_->Listen({}, nullptr, nullptr);
        return;
    }
    // Disconnect first, then stop the library's thread, then destroy the client, so no callback
    // runs on freed memory.
    mosquitto_disconnect(mosq_);
    mosquitto_loop_stop(mosq_, true);
    mosquitto_destroy(mosq_);
}

void TMqttClockLink::Open()
{
    // A shared link reconnects on its own, so retries here do nothing.
    if (shared_) return;
    // On the first turn of the event loop: by then the program's MQTT link, when it goes to
    // the same broker, has taken this source over and this link is gone unopened.
    QTimer::singleShot(0, this, [this] { Start(); });
}

void TMqttClockLink::Start()
{
    // Once: from here on libmosquitto's own thread reconnects with its back-off.
    const QByteArray host = QString::fromStdString(source_.host).toUtf8();
    // The keepalive is 30 s; a failed first connect is left to the library's reconnecting, which
    // is why it is only logged.
    const int rc = mosquitto_connect_async(mosq_, host.constData(), source_.port, 30);
    if (rc != MOSQ_ERR_SUCCESS)
        qCWarning(lcClock).noquote() << QStringLiteral("Modelluhr %1: %2; neuer Versuch läuft")
                                            .arg(Name(), QString::fromUtf8(mosquitto_strerror(rc)));
    // The library's network thread is started once here and from then on receives, calls back and
    // reconnects.
    const int started = mosquitto_loop_start(mosq_);
    if (started != MOSQ_ERR_SUCCESS)
        qCWarning(lcClock).noquote() << QStringLiteral("Modelluhr %1: MQTT startet nicht: %2")
                                            .arg(Name(), QString::fromUtf8(mosquitto_strerror(started)));
}

void TMqttClockLink::Payload(const QByteArray& payload)
{
    Take(ParseMqttClock(std::string_view(payload.constData(), static_cast<size_t>(payload.size()))));
}

// ---- Which source ----------------------------------------------------------------------------

TClockFollower::TClockFollower(TPlayer& player, const std::optional<TClockSource>& commandline, QObject* parent)
    : QObject(parent), player_(player), fixed_(commandline.has_value())
{
    // Only document changes concern the follower; other change bits are ignored.
    handle_ = player_.Subscribe([this](unsigned changes) {
        if (changes & PlayerDocumentChanged) DocumentChanged();
    });
    // A source given on the command line is fixed: DocumentChanged ignores the document from then
    // on.
    if (commandline)
        Use(*commandline);
    else
        DocumentChanged();
}

TClockFollower::~TClockFollower()
{
    // The follower unsubscribes first, then drops the link, and hands the player back to its own
    // clock.
    player_.Unsubscribe(handle_);
    link_.reset();
    player_.FollowOwnClock();
}

void TClockFollower::DocumentChanged()
{
    // Nothing happens when the document's clock text has not changed since the last look.
    if (fixed_ || player_.DocumentClock() == documentclock_) return;
    documentclock_ = player_.DocumentClock();
    std::string error;
    // A document without a clock means "intern".
    const std::optional<TClockSource> source = ParseClockSource(documentclock_.value_or("intern"), error);
    // The file's reader has checked it; a text set otherwise is told and left.
    if (!source) {
        qCWarning(lcClock).noquote() << Text(error);
        return;
    }
    // A file without the key leaves whatever is followed now.
    if (!documentclock_ && current_.kind == TClockSource::Kind::Intern) return;
    // Reconnecting happens only when the source really differs from the one followed now.
    if (*source != current_) Use(*source);
}

void TClockFollower::ShareMqtt(TMqttLink* mqtt)
{
    // Handing over the same link again changes nothing.
    if (mqtt == mqtt_) return;
    mqtt_ = mqtt;
    if (current_.kind != TClockSource::Kind::Mqtt) return;
    if (!mqtt) {
        link_.reset();  // the MQTT link goes, and with it the end of the program
        return;
    }
    {  // an MQTT source moves onto the shared connection
        link_.reset();
        // Use is given a copy, since it overwrites current_ itself.
        const TClockSource source = current_;
        current_ = {};
        Use(source);
    }
}

void TClockFollower::Use(const TClockSource& source)
{
    // The old link is destroyed before the new one is made, so at most one link exists at a time.
    link_.reset();
    current_ = source;
    if (source.kind == TClockSource::Kind::Intern) {
        player_.FollowOwnClock();
        qCInfo(lcClock).noquote() << QStringLiteral("Modelluhr: intern");
        return;
    }
    // The player is told which source it now follows before the link for that source is opened.
    player_.FollowClockSource(DescribeClockSource(source));
    qCInfo(lcClock).noquote() << QStringLiteral("Modelluhr: folge %1").arg(Text(FormatClockSource(source)));
    switch (source.kind) {
    case TClockSource::Kind::Jmri: link_ = std::make_unique<TJmriClockLink>(player_, source); break;
    case TClockSource::Kind::Rocrail: link_ = std::make_unique<TRocrailClockLink>(player_, source); break;
    case TClockSource::Kind::Mrclock: link_ = std::make_unique<TMrclockClockLink>(player_, source); break;
    case TClockSource::Kind::Mqtt: {
        // One connection to one broker: share the MQTT link's when it goes to the same one.
        const bool same = mqtt_ && mqtt_->Settings().host == Text(source.host) && mqtt_->Settings().port == source.port;
        link_ = std::make_unique<TMqttClockLink>(player_, source, same ? mqtt_ : nullptr);
        break;
    }
    case TClockSource::Kind::Intern: break;
    }
}

}  // namespace lumivo
