// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/clocklink.h"

#include "app/logging.h"
#include "engine/player.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QUrl>
#include <QWebSocket>

#include <algorithm>

namespace lumivo {

namespace {

QString Text(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// ---- The common part -----------------------------------------------------------------------

TClockLink::TClockLink(TPlayer& player, const TClockSpec& spec, QObject* parent)
    : QObject(parent), player_(player), spec_(spec), name_(Text(DescribeClockSpec(spec)))
{
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, [this] { Open(); });
}

TClockLink::~TClockLink() = default;

void TClockLink::Take(const TClockMessage& message)
{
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
    if (was || reason != lastFailure_)
        qCWarning(lcClock).noquote() << QStringLiteral("Modelluhr %1: %2 (%3); neuer Versuch in %4 s, dann alle höchstens %5 s")
                                            .arg(name_,
                                                 was ? QStringLiteral("Verbindung verloren")
                                                     : QStringLiteral("keine Verbindung"),
                                                 reason)
                                            .arg(delay_)
                                            .arg(MaxClockRetrySeconds);
    lastFailure_ = reason;
    retry_.start(delay_ * 1000);
    delay_ = std::min(delay_ * 2, MaxClockRetrySeconds);
}

// ---- JMRI ----------------------------------------------------------------------------------

TJmriClockLink::TJmriClockLink(TPlayer& player, const TClockSpec& spec, QObject* parent)
    : TClockLink(player, spec, parent), socket_(new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this))
{
    socket_->setMaxAllowedIncomingMessageSize(MaxClockMessage);
    socket_->setMaxAllowedIncomingFrameSize(MaxClockMessage);
    connect(socket_, &QWebSocket::connected, this, [this] { Connected(); });
    connect(socket_, &QWebSocket::disconnected, this, [this] {
        ping_.stop();
        Lost(socket_->errorString().isEmpty() ? QStringLiteral("getrennt") : socket_->errorString());
    });
    connect(socket_, &QWebSocket::textMessageReceived, this, &TJmriClockLink::OnText);
    ping_.setSingleShot(false);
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
    url.setHost(Text(spec_.host));
    url.setPort(spec_.port);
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
        socket_->sendTextMessage(QString::fromLatin1(JmriTimeRequest));
        return;
    }
    Take(m);
}

// ---- Rocrail -------------------------------------------------------------------------------

TRocrailClockLink::TRocrailClockLink(TPlayer& player, const TClockSpec& spec, QObject* parent)
    : TClockLink(player, spec, parent), socket_(new QTcpSocket(this))
{
    connect(socket_, &QTcpSocket::connected, this, [this] { Connected(); });
    connect(socket_, &QTcpSocket::errorOccurred, this, [this] { Lost(socket_->errorString()); });
    connect(socket_, &QTcpSocket::disconnected, this, [this] { Lost(QStringLiteral("vom Server getrennt")); });
    connect(socket_, &QTcpSocket::readyRead, this, [this] {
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
    socket_->abort();
    stream_ = std::make_unique<TRocrailStream>();  // a new connection starts a new stream
    socket_->connectToHost(Text(spec_.host), spec_.port);
}

// ---- MRclock -------------------------------------------------------------------------------

TMrclockClockLink::TMrclockClockLink(TPlayer& player, const TClockSpec& spec, QObject* parent)
    : TClockLink(player, spec, parent), socket_(new QUdpSocket(this))
{
    connect(socket_, &QUdpSocket::readyRead, this, [this] {
        while (socket_->hasPendingDatagrams()) {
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
    if (!socket_->bind(QHostAddress::AnyIPv4, spec_.port, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
        Lost(QStringLiteral("UDP-Port %1 lässt sich nicht öffnen: %2").arg(spec_.port).arg(socket_->errorString()));
        return;
    }
    Connected();
    const QHostAddress group(QString::fromLatin1(MrclockGroup));
    if (!socket_->joinMulticastGroup(group))
        qCWarning(lcClock).noquote() << QStringLiteral("Modelluhr %1: Beitritt zur Gruppe %2 fehlgeschlagen (%3); "
                                                       "höre weiter auf UDP-Port %4")
                                            .arg(Name(), group.toString(), socket_->errorString())
                                            .arg(spec_.port);
    else
        qCInfo(lcClock).noquote() << QStringLiteral("Modelluhr %1: Gruppe %2 auf UDP-Port %3")
                                         .arg(Name(), group.toString())
                                         .arg(spec_.port);
}

// ---- Which source ----------------------------------------------------------------------------

TClockFollower::TClockFollower(TPlayer& player, const std::optional<TClockSpec>& commandline, QObject* parent)
    : QObject(parent), player_(player), fixed_(commandline.has_value())
{
    handle_ = player_.Subscribe([this](unsigned changes) {
        if (changes & PlayerDocumentChanged) DocumentChanged();
    });
    if (commandline)
        Use(*commandline);
    else
        DocumentChanged();
}

TClockFollower::~TClockFollower()
{
    player_.Unsubscribe(handle_);
    link_.reset();
    player_.FollowOwnClock();
}

void TClockFollower::DocumentChanged()
{
    if (fixed_ || player_.DocumentClock() == documentclock_) return;
    documentclock_ = player_.DocumentClock();
    std::string error;
    const std::optional<TClockSpec> spec = ParseClockSpec(documentclock_.value_or("intern"), error);
    // The file's reader has checked it; a text set otherwise is told and left.
    if (!spec) {
        qCWarning(lcClock).noquote() << Text(error);
        return;
    }
    // A file without the key leaves whatever is followed now.
    if (!documentclock_ && current_.kind == TClockSpec::Kind::Intern) return;
    if (*spec != current_) Use(*spec);
}

void TClockFollower::Use(const TClockSpec& spec)
{
    link_.reset();
    current_ = spec;
    if (spec.kind == TClockSpec::Kind::Intern) {
        player_.FollowOwnClock();
        qCInfo(lcClock).noquote() << QStringLiteral("Modelluhr: intern");
        return;
    }
    player_.FollowClockSource(DescribeClockSpec(spec));
    qCInfo(lcClock).noquote() << QStringLiteral("Modelluhr: folge %1").arg(Text(FormatClockSpec(spec)));
    switch (spec.kind) {
    case TClockSpec::Kind::Jmri: link_ = std::make_unique<TJmriClockLink>(player_, spec); break;
    case TClockSpec::Kind::Rocrail: link_ = std::make_unique<TRocrailClockLink>(player_, spec); break;
    case TClockSpec::Kind::Mrclock: link_ = std::make_unique<TMrclockClockLink>(player_, spec); break;
    case TClockSpec::Kind::Mqtt:
        qCWarning(lcClock).noquote() << QStringLiteral("Modelluhr %1: MQTT als Uhrquelle ist noch nicht verfügbar")
                                            .arg(Text(DescribeClockSpec(spec)));
        break;
    case TClockSpec::Kind::Intern: break;
    }
}

}  // namespace lumivo
