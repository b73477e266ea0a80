// SPDX-License-Identifier: GPL-3.0-or-later
// The layout's clock as a peer of the player: JMRI over a WebSocket, Rocrail over TCP, MRclock
// datagrams over UDP. The sockets are Qt's asynchronous ones on the player's thread, so a
// message becomes a player command right away and nothing waits on the network; parsing is
// bounded by the formats' size limits. A source that goes away is tried again with a back-off
// of at most 10 s while the player runs on at the last rate.
#pragma once

#include "engine/clocksync/clockmessages.h"
#include "schedule/clocksource.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>
#include <string>

class QTcpSocket;
class QUdpSocket;
class QWebSocket;
struct mosquitto;

namespace lumivo {

class TPlayer;

inline constexpr int MaxClockRetrySeconds = 10;

// One followed source. Made by TClockFollower; starts at once.
class TClockLink : public QObject {
    Q_OBJECT
public:
    TClockLink(TPlayer& player, const TClockSource& source, QObject* parent = nullptr);
    ~TClockLink() override;

protected:
    // Opens the connection (again).
    virtual void Open() = 0;
    // Hands a parsed message to the player, or logs why it was refused (at most once a second
    // for a flood of them).
    void Take(const TClockMessage& message);
    void Connected();
    // The connection is gone: the player runs on, the next try comes after the back-off.
    void Lost(const QString& reason);
    QString Name() const { return name_; }

    TPlayer& player_;
    TClockSource source_;

private:
    QString name_;
    QTimer retry_;
    int delay_ = 1;
    bool up_ = false;
    QString lastFailure_;
    QElapsedTimer rejectedClock_;
    int untold_ = 0;
};

class TJmriClockLink : public TClockLink {
    Q_OBJECT
public:
    TJmriClockLink(TPlayer& player, const TClockSource& source, QObject* parent = nullptr);
    ~TJmriClockLink() override;

private:
    void Open() override;
    void OnText(const QString& text);
    QWebSocket* socket_;
    QTimer ping_;
};

class TRocrailClockLink : public TClockLink {
    Q_OBJECT
public:
    TRocrailClockLink(TPlayer& player, const TClockSource& source, QObject* parent = nullptr);

private:
    void Open() override;
    QTcpSocket* socket_;
    std::unique_ptr<TRocrailStream> stream_;
};

class TMrclockClockLink : public TClockLink {
    Q_OBJECT
public:
    TMrclockClockLink(TPlayer& player, const TClockSource& source, QObject* parent = nullptr);

private:
    void Open() override;
    QUdpSocket* socket_;
};

class TMqttLink;

// A clock topic on MQTT: on the connection of the MQTT link when it uses the same broker,
// else on a listen-only connection of its own (libmosquitto's thread; it reconnects itself
// within 1 to 10 s).
class TMqttClockLink : public TClockLink {
    Q_OBJECT
public:
    TMqttClockLink(TPlayer& player, const TClockSource& source, TMqttLink* shared, QObject* parent = nullptr);
    ~TMqttClockLink() override;

private:
    void Open() override;
    void Start();
    void Payload(const QByteArray& payload);
    TMqttLink* shared_;
    struct ::mosquitto* mosq_ = nullptr;
};

// Runs the source that --clock names, or else the one the open document names (files without
// the "clock" key keep the own clock), and switches when either changes.
class TClockFollower : public QObject {
    Q_OBJECT
public:
    // commandline: the --clock source, which then stays whatever the files say.
    TClockFollower(TPlayer& player, const std::optional<TClockSource>& commandline, QObject* parent = nullptr);
    ~TClockFollower() override;
    // Follows source from now on (intern: the own clock).
    void Use(const TClockSource& source);
    const TClockSource& Current() const { return current_; }
    // The MQTT link whose connection an mqtt:// source on the same broker shares. Null before
    // that link goes at the end: an MQTT source stops with it.
    void ShareMqtt(TMqttLink* mqtt);

private:
    void DocumentChanged();
    TPlayer& player_;
    int handle_ = 0;
    bool fixed_ = false;
    std::optional<std::string> documentclock_;
    TClockSource current_;
    std::unique_ptr<TClockLink> link_;
    TMqttLink* mqtt_ = nullptr;
};

}  // namespace lumivo
