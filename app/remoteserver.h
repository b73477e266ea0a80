// SPDX-License-Identifier: GPL-3.0-or-later
// Lumivo from a phone: a peer of the player that serves a page and a JSON API over HTTP
// (libmicrohttpd). The server's threads never touch the player: they answer from snapshots
// the player's thread publishes, and hand commands to that thread through Qt's event queue,
// waiting a bounded time for the result. So no client, slow or hostile, can stall the tick.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct MHD_Daemon;
struct MHD_Connection;

namespace lumivo {

class TPlayer;
struct TCommandLine;

struct TRemoteSettings {
    bool enabled = false;  // the window's dialog: serve at start
    quint16 port = 8080;
    QString pin;  // 4 to 12 digits; kept only in the 0600 settings file
    QString secret;  // signs the session cookies, so that they outlive a restart of the player
};

// ~/.config/lumivo/remote.ini (XDG_CONFIG_HOME respected).
QString RemoteSettingsPath();
// Reads path; a missing file gives the defaults. A PIN in a file that others may read is
// left out with a German warning (a new one is made then).
TRemoteSettings ReadRemoteSettings(const QString& path, QStringList* warnings);
// Writes settings to path with mode 0600 from the first byte on.
bool WriteRemoteSettings(const QString& path, const TRemoteSettings& settings, QString* error);

// 4 to 12 digits.
bool ValidRemotePin(const QString& pin);
// A random 6-digit PIN.
QString NewRemotePin();
// 256 random bits in hex, for signing the session cookies.
QString NewRemoteSecret();
// "PORT", "ADDRESS:PORT" or "[IPv6]:PORT" with a literal address and port 1..65535. An empty
// host means every interface.
bool ParseRemoteAddress(const QString& text, QString& host, quint16& port);

// Equal without telling by its time where the first difference is.
bool SameSecret(const std::string& a, const std::string& b);

// What a request for the API carries, checked on the server's thread: the German reason
// for 400 when the body is unusable (then nothing is handed to the player).
struct TRemoteCommand {
    enum class Kind { Start, Stop, Time, Speed } kind = Kind::Start;
    uint32_t time = 0;  // ms after midnight
    int32_t speed = 0;
};
std::string ParseTimeBody(const std::string& body, TRemoteCommand& command);
std::string ParseSpeedBody(const std::string& body, TRemoteCommand& command);

class TRemoteServer;

// The server that the command line asks for (--remote, --remote-pin); null without --remote.
// logPin: say the PIN once in the log (the headless player).
std::unique_ptr<TRemoteServer> StartRemote(const TCommandLine& commandline, TPlayer& player, bool logPin);

class TRemoteServer : public QObject {
    Q_OBJECT
public:
    static constexpr size_t MaxBody = 1024;             // bytes of a request's body
    static constexpr unsigned TimeoutSeconds = 10;       // a connection idle this long is closed
    static constexpr unsigned MaxConnections = 64;
    static constexpr unsigned MaxConnectionsPerAddress = 16;
    static constexpr int MaxWrongPins = 10;
    static constexpr int LockSeconds = 60;
    static constexpr int CommandWaitMs = 2000;  // how long a request waits for the player

    // Listens at once on host (empty: every interface) and port; see Listening().
    // secret signs the session cookies (with the PIN: a new PIN ends every session).
    TRemoteServer(TPlayer& player, const QString& host, quint16 port, const std::string& pin,
                  const std::string& secret, QObject* parent = nullptr);
    // Ends the event streams and waits for the server's threads.
    ~TRemoteServer() override;

    bool Listening() const { return daemon_ != nullptr; }
    // German: why it does not listen.
    QString Error() const { return error_; }
    quint16 Port() const { return port_; }
    // The addresses a phone can type: http://ADDRESS:PORT/ for each non-loopback IPv4 address
    // (loopback when there is none, or when listening on one address only).
    QStringList Urls() const;

    // For the server's threads.
    struct Reply {
        unsigned status = 200;
        std::string body;
        std::string contentType = "application/json; charset=utf-8";
        std::vector<std::pair<std::string, std::string>> headers;
    };
    Reply Handle(::MHD_Connection* connection, const std::string& method, const std::string& url,
                 const std::string& body, bool bodyTooLarge);
    struct Snapshot {
        std::string state, day, entries;
        uint64_t version = 0;
        uint64_t schedule = 0;
    };
    // Waits until version differs from seen (or until timeout or the end); returns the newest.
    Snapshot WaitForChange(uint64_t seen, std::chrono::milliseconds timeout, bool& ending);

private:
    // On the player's thread.
    void PlayerChanged(unsigned changes);
    void Publish(bool force);
    // On a server thread.
    Reply Command(const TRemoteCommand& command);
    Reply Events();
    enum class Access { Granted, Missing, Wrong, Locked };
    Access CheckAccess(::MHD_Connection* connection, const std::string& address, std::string* session);
    void CountWrongPin(const std::string& address);
    bool Locked(const std::string& address);

    TPlayer& player_;
    std::string pin_;
    std::string page_;
    quint16 port_ = 0;
    QString host_;
    QString error_;
    ::MHD_Daemon* daemon_ = nullptr;
    int handle_ = 0;
    QTimer changed_;  // gathers a burst of notifications into one snapshot
    QTimer running_;  // while the clock runs, 5 snapshots a second

    std::mutex snapshotMutex_;
    std::condition_variable snapshotChanged_;
    Snapshot snapshot_;
    std::atomic<bool> ending_{false};

    struct Failures {
        int count = 0;
        std::chrono::steady_clock::time_point lockedUntil{};
    };
    std::mutex accessMutex_;
    std::map<std::string, Failures> failures_;
    std::string secret_;
    std::string NewSession() const;
    bool ValidSession(const std::string& cookie) const;
};

}  // namespace lumivo
