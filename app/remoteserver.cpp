// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/remoteserver.h"

#include "app/commandline.h"
#include "app/logging.h"
#include "app/privatefile.h"
#include "engine/player.h"
#include "engine/statedocument.h"
#include "support/limits.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QMessageAuthenticationCode>
#include <QNetworkInterface>
#include <QRandomGenerator>
#include <QSettings>
#include <QStandardPaths>

#include <microhttpd.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include <cstdarg>
#include <cstring>
#include <future>

namespace lumivo {

namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// Cookie set by a successful login and read back by CheckAccess.
const char* const SessionCookie = "lumivo_session";
constexpr auto KeepAlive = std::chrono::seconds(5);  // a comment on a quiet stream, below the idle timeout

// The replace handler turns invalid UTF-8 in text into replacement characters instead of throwing
// from dump.
std::string Error(const std::string& text) { return json{{"error", text}}.dump(-1, ' ', false, json::error_handler_t::replace); }

TRemoteServer::Reply ErrorReply(unsigned status, const std::string& text)
{
    TRemoteServer::Reply reply;
    reply.status = status;
    reply.body = Error(text);
    return reply;
}

// The body as a JSON object; a German reason when it is none.
std::string ParseObject(const std::string& body, json& object)
{
    // Parsed without exceptions: a syntax error yields a discarded value. Valid JSON that is no
    // object (an array, a number) is refused as well.
    object = json::parse(body, nullptr, false);
    if (object.is_discarded() || !object.is_object()) return "Der Inhalt ist kein JSON-Objekt.";
    return {};
}

// The caller must ensure from + count does not exceed text's size; ParseTimeBody checks the length
// before every call.
bool Digits(const std::string& text, size_t from, size_t count)
{
    for (size_t i = from; i < from + count; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

// Four 64-bit values from the system generator, each written as 16 hex digits lowest nibble first:
// 64 characters carrying 256 random bits.
std::string RandomToken()
{
    std::string token;
    static const char hex[] = "0123456789abcdef";
    for (int i = 0; i < 4; ++i) {
        quint64 v = QRandomGenerator::system()->generate64();
        for (int j = 0; j < 16; ++j, v >>= 4) token += hex[v & 15];
    }
    return token;
}

// Text of the peer's address, used as the key for counting wrong PINs. Every client whose address
// cannot be read shares the key "?"; an unknown address family leaves the zeroed buffer, so the
// key is empty.
std::string ClientAddress(::MHD_Connection* connection)
{
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    if (info == nullptr || info->client_addr == nullptr) return "?";
    char text[INET6_ADDRSTRLEN] = {};
    const sockaddr* sa = info->client_addr;
    if (sa->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, text, sizeof text);
    else if (sa->sa_family == AF_INET6) {
        const in6_addr& a = reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr;
        // An IPv4 client on the dual-stack socket counts as its IPv4 address.
        if (IN6_IS_ADDR_V4MAPPED(&a))
            inet_ntop(AF_INET, &a.s6_addr[12], text, sizeof text);
        else
            inet_ntop(AF_INET6, &a, text, sizeof text);
    }
    return text;
}

// An absent header and an empty one both come back as an empty string.
std::string Header(::MHD_Connection* connection, const char* name)
{
    const char* value = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
    return value ? value : std::string();
}

// libmicrohttpd's error log goes to lcRemote. Messages longer than 511 bytes are cut by vsnprintf,
// and trimmed() drops the trailing newline.
void Logger(void*, const char* format, va_list args)
{
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    QString line = QString::fromLocal8Bit(text).trimmed();
    qCWarning(lcRemote).noquote() << QStringLiteral("Fernbedienung:") << line;
}

// ---- libmicrohttpd's callbacks, on its threads -------------------------------------------

struct Request {
    // Per-request state kept in *context between OnRequest calls: the body gathered so far, and
    // whether a 413 answer has already been queued.
    std::string body;
    bool tooLarge = false;
};

// Per-stream state: the snapshot version and schedule revision last sent; first makes the first
// read send everything.
struct Stream {
    TRemoteServer* server;
    std::string pending;
    uint64_t version = 0;
    uint64_t schedule = 0;
    bool first = true;
};

// Called on the connection's thread whenever libmicrohttpd wants more bytes. A new snapshot is
// waited for only when pending is empty, so an event already begun is finished before anything
// newer is taken. The first read passes ~0 as the seen version, which no real version matches, so
// it returns at once.
ssize_t StreamRead(void* cls, uint64_t, char* buf, size_t max)
{
    auto* stream = static_cast<Stream*>(cls);
    if (stream->pending.empty()) {
        bool ending = false;
        const TRemoteServer::Snapshot s = stream->server->WaitForChange(
            stream->first ? ~uint64_t(0) : stream->version, std::chrono::duration_cast<std::chrono::milliseconds>(KeepAlive),
            ending);
        // The server is shutting down: ending the stream lets the connection close instead of
        // waiting again.
        if (ending) return MHD_CONTENT_READER_END_OF_STREAM;
        // SSE reconnect delay in milliseconds for the browser's EventSource.
        if (stream->first) stream->pending = "retry: 2000\n\n";
        if (s.schedule != stream->schedule || stream->first)
            stream->pending += "event: schedule\ndata: {\"revision\":" + std::to_string(s.schedule) + "}\n\n";
        if (s.version != stream->version || stream->first)
            stream->pending += "event: state\ndata: " + s.state + "\n\n";
        // Nothing changed within KeepAlive: an SSE comment line, which browsers ignore, keeps
        // traffic on the connection.
        if (stream->pending.empty()) stream->pending = ": \n\n";
        stream->first = false;
        stream->version = s.version;
        stream->schedule = s.schedule;
    }
    // Hands out at most max bytes; the rest stays in pending for the next call.
    const size_t n = std::min(max, stream->pending.size());
    std::memcpy(buf, stream->pending.data(), n);
    stream->pending.erase(0, n);
    return static_cast<ssize_t>(n);
}

// Frees the Stream once libmicrohttpd releases the streaming response.
void StreamFree(void* cls) { delete static_cast<Stream*>(cls); }

MHD_Result Queue(::MHD_Connection* connection, const TRemoteServer::Reply& reply, TRemoteServer* server)
{
    MHD_Response* response = nullptr;
    // An event-stream reply ignores body: a fresh Stream is attached to each such response, read
    // in blocks of 1024 bytes.
    if (reply.contentType == "text/event-stream") {
        response = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 1024, &StreamRead, new Stream{server, {}},
                                                     &StreamFree);
    } else {
        // MUST_COPY: libmicrohttpd keeps its own copy, since reply and its body are gone once this
        // returns.
        response = MHD_create_response_from_buffer(reply.body.size(), const_cast<char*>(reply.body.data()),
                                                   MHD_RESPMEM_MUST_COPY);
    }
    if (response == nullptr) return MHD_NO;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, reply.contentType.c_str());
    MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    MHD_add_response_header(response, "Referrer-Policy", "no-referrer");
    // Headers from the reply come after the fixed ones.
    for (const auto& [name, value] : reply.headers) MHD_add_response_header(response, name.c_str(), value.c_str());
    const MHD_Result result = MHD_queue_response(connection, reply.status, response);
    // Queueing took its own reference to the response, so this one is released right away.
    MHD_destroy_response(response);
    return result;
}

// The first call for a request only creates the Request; returning MHD_YES asks for the body.
// Later calls with upload data append it, and the call with no data left hands the complete body
// to Handle. A body over MaxBody is answered by Handle with bodyTooLarge set (413).
MHD_Result OnRequest(void* cls, ::MHD_Connection* connection, const char* url, const char* method, const char*,
                  const char* uploadData, size_t* uploadSize, void** context)
{
    auto* server = static_cast<TRemoteServer*>(cls);
    auto* request = static_cast<Request*>(*context);
    if (request == nullptr) {
        request = new Request;
        *context = request;
        // A body announced larger than allowed is refused before it is read.
        const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
        // strtoull gives 0 for a header that is no number, so such a request falls through to the
        // running size check below.
        if (length != nullptr && std::strtoull(length, nullptr, 10) > TRemoteServer::MaxBody) {
            request->tooLarge = true;
            return Queue(connection, server->Handle(connection, method, url, {}, true), server);
        }
        return MHD_YES;
    }
    // *uploadSize set to 0 tells libmicrohttpd the chunk was consumed.
    if (*uploadSize != 0) {
        if (request->body.size() + *uploadSize > TRemoteServer::MaxBody) {
            request->tooLarge = true;
            *uploadSize = 0;
            return Queue(connection, server->Handle(connection, method, url, {}, true), server);
        }
        request->body.append(uploadData, *uploadSize);
        *uploadSize = 0;
        return MHD_YES;
    }
    if (request->tooLarge) return MHD_YES;  // answered already
    return Queue(connection, server->Handle(connection, method, url, request->body, false), server);
}

// Runs for every request that ends, answered or not, so each Request made in OnRequest is freed
// here.
void Completed(void*, ::MHD_Connection*, void** context, MHD_RequestTerminationCode)
{
    delete static_cast<Request*>(*context);
    *context = nullptr;
}

}  // namespace

// ---- Settings and parsing ------------------------------------------------------------------

QString RemoteSettingsPath()
{
    // remote.ini under the user's generic configuration folder, e.g. ~/.config/lumivo/remote.ini.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/lumivo/remote.ini");
}

// A missing file gives the defaults. A port outside 1 to 65535 (0, 70000) keeps the default port.
// A PIN that fails ValidRemotePin is dropped, leaving it empty for the caller to replace.
TRemoteSettings ReadRemoteSettings(const QString& path, QStringList* warnings)
{
    TRemoteSettings s;
    if (!QFileInfo::exists(path)) return s;
    QSettings file(path, QSettings::IniFormat);
    s.enabled = file.value(QStringLiteral("enabled"), false).toBool();
    const uint port = file.value(QStringLiteral("port"), 8080).toUInt();
    if (port >= 1 && port <= 65535) s.port = static_cast<quint16>(port);
    const QString pin = file.value(QStringLiteral("pin")).toString();
    const QString secret = file.value(QStringLiteral("secret")).toString();
    struct stat st {};
    // Any group or other permission bit counts as readable by others. Then PIN and secret are both
    // dropped, so the caller generates new ones. The check runs only when a PIN is present, and a
    // failing stat keeps the values.
    if (!pin.isEmpty() && ::stat(QFile::encodeName(path).constData(), &st) == 0 && (st.st_mode & 077) != 0) {
        if (warnings)
            *warnings << QStringLiteral("%1 ist für andere lesbar; die PIN darin wird nicht verwendet, eine neue "
                                        "wird erzeugt.")
                             .arg(path);
    } else {
        if (ValidRemotePin(pin)) s.pin = pin;
        s.secret = secret;
    }
    return s;
}

// Plain key=value lines written through WritePrivateFile, so the file has mode 0600. The
// two-argument arg fills %3 and %4 in one pass, so a % sequence inside the PIN is not substituted
// again.
bool WriteRemoteSettings(const QString& path, const TRemoteSettings& s, QString* error)
{
    const QString text = QStringLiteral("enabled=%1\nport=%2\npin=%3\nsecret=%4\n")
                             .arg(s.enabled ? QStringLiteral("true") : QStringLiteral("false"))
                             .arg(s.port)
                             .arg(s.pin, s.secret);
    return WritePrivateFile(path, text, error);
}

// Only 4 to 12 ASCII digits; "123" and "12ab" are refused.
bool ValidRemotePin(const QString& pin)
{
    if (pin.size() < 4 || pin.size() > 12) return false;
    for (QChar c : pin)
        if (c < u'0' || c > u'9') return false;
    return true;
}

QString NewRemotePin()
{
    // bounded gives 0 to 999999, padded to six digits: 4711 becomes "004711".
    return QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(1000000), 6, 10, QLatin1Char('0'));
}

QString NewRemoteSecret() { return QString::fromStdString(RandomToken()); }

// Accepts "[IPv6]:port", "IPv4:port" or a bare port, which leaves host empty (every interface).
// Host names are refused, and host and port are changed only on success. Example: "[::1]:8080"
// gives host "::1" and port 8080; "1:2:3" fails because "1:2" is no IPv4 address.
bool ParseRemoteAddress(const QString& text, QString& host, quint16& port)
{
    QString h;
    QString p = text;
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(QStringLiteral("]:"));
        if (close < 0) return false;
        h = text.mid(1, close - 1);
        p = text.mid(close + 2);
        if (QHostAddress(h).protocol() != QAbstractSocket::IPv6Protocol) return false;
    } else if (const qsizetype colon = text.lastIndexOf(u':'); colon >= 0) {
        h = text.left(colon);
        p = text.mid(colon + 1);
        if (QHostAddress(h).protocol() != QAbstractSocket::IPv4Protocol) return false;
    }
    // At most five digits, so toUInt cannot overflow before the range check; leading zeros pass
    // ("08080" is 8080).
    if (p.isEmpty() || p.size() > 5) return false;
    for (QChar c : p)
        if (c < u'0' || c > u'9') return false;
    const uint value = p.toUInt();
    if (value < 1 || value > 65535) return false;
    host = h;
    port = static_cast<quint16>(value);
    return true;
}

// Every byte up to the longer length is compared without stopping early, so the time taken does
// not depend on where the strings first differ; a difference in length alone sets diff.
bool SameSecret(const std::string& a, const std::string& b)
{
    const size_t n = std::max(a.size(), b.size());
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        diff |= static_cast<unsigned char>(x ^ y);
    }
    return diff == 0;
}

// "HH:MM" or "HH:MM:SS" becomes milliseconds since midnight. Example: "07:30:15" gives ((7·60 +
// 30)·60 + 15)·1000 = 27015000. Every digit is checked before stoi, so stoi cannot throw here.
std::string ParseTimeBody(const std::string& body, TRemoteCommand& command)
{
    json object;
    if (std::string error = ParseObject(body, object); !error.empty()) return error;
    const auto it = object.find("time");
    const std::string bad = "Feld „time“: keine Uhrzeit von 00:00 bis 23:59 (HH:MM oder HH:MM:SS).";
    if (it == object.end()) return "Feld „time“ fehlt.";
    if (!it->is_string()) return bad;
    const std::string text = it->get<std::string>();
    if ((text.size() != 5 && text.size() != 8) || text[2] != ':' || !Digits(text, 0, 2) || !Digits(text, 3, 2))
        return bad;
    uint32_t seconds = 0;
    if (text.size() == 8) {
        if (text[5] != ':' || !Digits(text, 6, 2)) return bad;
        seconds = static_cast<uint32_t>(std::stoi(text.substr(6, 2)));
    }
    const auto h = static_cast<uint32_t>(std::stoi(text.substr(0, 2)));
    const auto m = static_cast<uint32_t>(std::stoi(text.substr(3, 2)));
    if (h > 23 || m > 59 || seconds > 59) return bad;
    command.kind = TRemoteCommand::Kind::Time;
    command.time = ((h * 60 + m) * 60 + seconds) * 1000;
    return {};
}

// Only a JSON integer counts: 1.5 or "100" is refused. The range MinSpeed to MaxSpeed includes
// both ends.
std::string ParseSpeedBody(const std::string& body, TRemoteCommand& command)
{
    json object;
    if (std::string error = ParseObject(body, object); !error.empty()) return error;
    const auto it = object.find("speed");
    if (it == object.end()) return "Feld „speed“ fehlt.";
    if (!it->is_number_integer() || it->get<int64_t>() < MinSpeed || it->get<int64_t>() > MaxSpeed)
        return "Feld „speed“: keine ganze Zahl von " + std::to_string(MinSpeed) + " bis " + std::to_string(MaxSpeed) +
               ".";
    command.kind = TRemoteCommand::Kind::Speed;
    command.speed = static_cast<int32_t>(it->get<int64_t>());
    return {};
}

// Only with a port on the command line; otherwise nullptr. A command-line PIN is never stored. The
// server is returned even when it does not listen, so the caller can read Error().
std::unique_ptr<TRemoteServer> StartRemote(const TCommandLine& cl, TPlayer& player, bool logPin)
{
    if (!cl.remotePort) return nullptr;
    QStringList warnings;
    const QString path = RemoteSettingsPath();
    TRemoteSettings settings = ReadRemoteSettings(path, &warnings);
    for (const QString& warning : warnings) qCWarning(lcRemote).noquote() << QStringLiteral("Fernbedienung:") << warning;
    const QString host = cl.remoteHost;
    const quint16 port = *cl.remotePort;
    QString pin = cl.remotePin.value_or(settings.pin);
    // A generated PIN or secret is written with the settings as read from the file, so the
    // command-line port and host are not stored.
    if ((!cl.remotePin && settings.pin.isEmpty()) || settings.secret.isEmpty()) {
        if (!cl.remotePin && settings.pin.isEmpty()) settings.pin = pin = NewRemotePin();
        if (settings.secret.isEmpty()) settings.secret = NewRemoteSecret();
        QString error;
        if (!WriteRemoteSettings(path, settings, &error))
            qCWarning(lcRemote).noquote() << QStringLiteral("Fernbedienung:") << error;
    }
    auto server = std::make_unique<TRemoteServer>(player, host, port, pin.toStdString(), settings.secret.toStdString());
    if (!server->Listening()) {
        qCCritical(lcRemote).noquote() << QStringLiteral("Fernbedienung:") << server->Error();
        return server;
    }
    qCInfo(lcRemote).noquote() << QStringLiteral("Fernbedienung unter %1").arg(server->Urls().join(QStringLiteral(", ")));
    if (logPin) qCInfo(lcRemote).noquote() << QStringLiteral("Fernbedienung: PIN %1").arg(pin);
    return server;
}

// ---- The server ----------------------------------------------------------------------------

TRemoteServer::TRemoteServer(TPlayer& player, const QString& host, quint16 port, const std::string& pin,
                             const std::string& secret, QObject* parent)
    : QObject(parent), player_(player), pin_(pin), port_(port), host_(host), secret_(secret + ":" + pin)
{
    // The page comes from the Qt resources; if it cannot be opened, page_ stays empty and "/"
    // answers with an empty body.
    QFile page(QStringLiteral(":/remote/remote.html"));
    if (page.open(QIODevice::ReadOnly)) page_ = page.readAll().toStdString();

    // A first snapshot exists before the daemon starts, so the earliest request already finds
    // state, day and entries filled in.
    Publish(true);
    // A single-shot timer with a 0 ms interval: many player notifications within one pass of the
    // event loop lead to a single Publish.
    changed_.setSingleShot(true);
    changed_.setInterval(0);
    connect(&changed_, &QTimer::timeout, this, [this] { Publish(false); });
    running_.setInterval(200);
    // While the clock runs, 5 a second; while it stands, whatever the ticks changed since.
    connect(&running_, &QTimer::timeout, this, [this] { Publish(player_.Running()); });
    running_.start();
    // Removed first in the destructor, so no notification reaches a server being torn down.
    handle_ = player_.Subscribe([this](unsigned changes) { PlayerChanged(changes); });

    // One thread per connection, so each event stream blocked in StreamRead holds its own thread;
    // the connection limits bound how many there are.
    const unsigned common = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_THREAD_PER_CONNECTION | MHD_USE_POLL |
                            MHD_USE_ERROR_LOG;
    // Two calls because MHD_OPTION_SOCK_ADDR may be given only with an address; each connection
    // may use at most 32 KiB of memory.
    const auto start = [&](unsigned flags, const sockaddr* address) {
        if (address != nullptr)
            return MHD_start_daemon(flags, port, nullptr, nullptr, &OnRequest, this, MHD_OPTION_EXTERNAL_LOGGER, &Logger, nullptr, MHD_OPTION_SOCK_ADDR, address,
                                    MHD_OPTION_CONNECTION_TIMEOUT, TimeoutSeconds, MHD_OPTION_CONNECTION_LIMIT,
                                    MaxConnections, MHD_OPTION_PER_IP_CONNECTION_LIMIT, MaxConnectionsPerAddress,
                                    MHD_OPTION_CONNECTION_MEMORY_LIMIT, size_t(32 * 1024), MHD_OPTION_NOTIFY_COMPLETED,
                                    &Completed, nullptr, MHD_OPTION_END);
        return MHD_start_daemon(flags, port, nullptr, nullptr, &OnRequest, this, MHD_OPTION_EXTERNAL_LOGGER, &Logger, nullptr, MHD_OPTION_CONNECTION_TIMEOUT,
                                TimeoutSeconds, MHD_OPTION_CONNECTION_LIMIT, MaxConnections,
                                MHD_OPTION_PER_IP_CONNECTION_LIMIT, MaxConnectionsPerAddress,
                                MHD_OPTION_CONNECTION_MEMORY_LIMIT, size_t(32 * 1024), MHD_OPTION_NOTIFY_COMPLETED,
                                &Completed, nullptr, MHD_OPTION_END);
    };
    if (host.isEmpty()) {
        // Every interface, IPv6 beside IPv4 where the system has it.
        daemon_ = start(common | MHD_USE_DUAL_STACK, nullptr);
        // Where the system cannot open a dual-stack socket, it falls back to IPv4 only.
        if (daemon_ == nullptr) daemon_ = start(common, nullptr);
    } else {
        const QHostAddress address(host);
        if (address.protocol() == QAbstractSocket::IPv6Protocol) {
            sockaddr_in6 sa{};
            sa.sin6_family = AF_INET6;
            sa.sin6_port = htons(port);
            const Q_IPV6ADDR bytes = address.toIPv6Address();
            std::memcpy(&sa.sin6_addr, &bytes, sizeof sa.sin6_addr);
            daemon_ = start(common | MHD_USE_IPv6, reinterpret_cast<const sockaddr*>(&sa));
        } else {
            sockaddr_in sa{};
            sa.sin_family = AF_INET;
            sa.sin_port = htons(port);
            sa.sin_addr.s_addr = htonl(address.toIPv4Address());
            daemon_ = start(common, reinterpret_cast<const sockaddr*>(&sa));
        }
    }
    if (daemon_ == nullptr) {
        // errno is saved at once, before the QString calls below can overwrite it.
        const int error = errno;
        const QString where = host.isEmpty() ? QStringLiteral("Port %1 (alle Adressen)").arg(port)
                                             : QStringLiteral("%1:%2").arg(host).arg(port);
        error_ = QStringLiteral("kann nicht auf %1 lauschen: %2")
                     .arg(where)
                     .arg(QString::fromLocal8Bit(std::strerror(error)));
    }
}

// The order matters: no more player notifications; then ending_ is set under the mutex and every
// waiter is woken, so threads blocked in WaitForChange return at once and end their streams; only
// then does MHD_stop_daemon stop the connections. Setting ending_ under the lock means a waiter
// between its predicate check and its wait cannot miss the flag.
TRemoteServer::~TRemoteServer()
{
    player_.Unsubscribe(handle_);
    {
        std::lock_guard lock(snapshotMutex_);
        ending_ = true;
    }
    snapshotChanged_.notify_all();
    if (daemon_ != nullptr) MHD_stop_daemon(daemon_);
}

QStringList TRemoteServer::Urls() const
{
    QStringList urls;
    const auto url = [this](const QString& address) {
        return QStringLiteral("http://%1:%2/").arg(address.contains(u':') ? u'[' + address + u']' : address).arg(port_);
    };
    if (!host_.isEmpty()) return {url(host_)};
    for (const QHostAddress& a : QNetworkInterface::allAddresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback()) urls << url(a.toString());
    if (urls.isEmpty()) urls << url(QStringLiteral("127.0.0.1"));
    return urls;
}

// The change bits are not used; the single-shot timer is started only if it is not already
// pending.
void TRemoteServer::PlayerChanged(unsigned)
{
    if (!changed_.isActive()) changed_.start();
}

void TRemoteServer::Publish(bool force)
{
    // The state document is built outside the lock to keep the lock short.
    std::string state = StateDocument(player_);
    const uint64_t schedule = player_.ScheduleRevision();
    {
        std::lock_guard lock(snapshotMutex_);
        // The day and entries documents are rebuilt only when the schedule revision changed, or on
        // the first publish while day is still empty.
        const bool scheduleChanged = schedule != snapshot_.schedule || snapshot_.day.empty();
        // Without force, nothing new means no version step and no wake-up for the streams.
        if (!force && !scheduleChanged && state == snapshot_.state) return;
        if (scheduleChanged) {
            snapshot_.day = DayDocument(player_);
            snapshot_.entries = EntriesDocument(player_);
            snapshot_.schedule = schedule;
        }
        snapshot_.state = std::move(state);
        ++snapshot_.version;
    }
    snapshotChanged_.notify_all();
}

// Runs on connection threads. It returns at once when the version differs from seen, otherwise
// after a change or the timeout, and hands back a copy of the snapshot either way.
TRemoteServer::Snapshot TRemoteServer::WaitForChange(uint64_t seen, std::chrono::milliseconds timeout, bool& ending)
{
    std::unique_lock lock(snapshotMutex_);
    snapshotChanged_.wait_for(lock, timeout, [&] { return ending_.load() || snapshot_.version != seen; });
    ending = ending_;
    return snapshot_;
}

// Called on a connection thread: the player is touched only in this object's thread through a
// queued call. The promise is shared because the call may run after the wait has given up and this
// function has returned. An exception becomes a 400 with its message, and Publish runs before the
// answer, so the streams see the command's effect.
TRemoteServer::Reply TRemoteServer::Command(const TRemoteCommand& command)
{
    auto result = std::make_shared<std::promise<std::pair<std::string, std::string>>>();
    std::future<std::pair<std::string, std::string>> future = result->get_future();
    QMetaObject::invokeMethod(
        this,
        [this, command, result] {
            std::string error;
            try {
                switch (command.kind) {
                case TRemoteCommand::Kind::Start: player_.Start(); break;
                case TRemoteCommand::Kind::Stop: player_.Stop(); break;
                case TRemoteCommand::Kind::Time: player_.SetTime(command.time); break;
                case TRemoteCommand::Kind::Speed: player_.SetSpeed(command.speed); break;
                }
            } catch (const std::exception& e) {
                error = e.what();
            }
            Publish(false);
            result->set_value({error, StateDocument(player_)});
        },
        Qt::QueuedConnection);
    // On timeout the queued call still runs later; only the answer is lost, hence the 503 wording.
    if (future.wait_for(std::chrono::milliseconds(CommandWaitMs)) != std::future_status::ready)
        return ErrorReply(503, "Der Player antwortet nicht rechtzeitig; der Befehl kommt vielleicht noch an.");
    auto [error, state] = future.get();
    if (!error.empty()) return ErrorReply(400, error);
    Reply reply;
    reply.body = std::move(state);
    return reply;
}

// A cookie is "nonce.mac": 32 hex digits of nonce and 64 hex digits of HMAC-SHA256 of the nonce,
// keyed by secret and PIN. Nothing is stored on the server: any cookie with a matching MAC is
// valid, and a new PIN or secret invalidates all of them.
std::string TRemoteServer::NewSession() const
{
    const std::string nonce = RandomToken().substr(0, 32);
    return nonce + "." +
           QMessageAuthenticationCode::hash(QByteArray::fromStdString(nonce), QByteArray::fromStdString(secret_),
                                            QCryptographicHash::Sha256)
               .toHex()
               .toStdString();
}

bool TRemoteServer::ValidSession(const std::string& cookie) const
{
    // 32 + 1 + 64 = 97 characters with the dot at index 32; anything else is refused before
    // hashing.
    if (cookie.size() != 32 + 1 + 64 || cookie[32] != '.') return false;
    const std::string nonce = cookie.substr(0, 32);
    const std::string mac = QMessageAuthenticationCode::hash(QByteArray::fromStdString(nonce),
                                                             QByteArray::fromStdString(secret_),
                                                             QCryptographicHash::Sha256)
                                .toHex()
                                .toStdString();
    return SameSecret(cookie.substr(33), mac);
}

// Locked only once the count has reached MaxWrongPins and the lock time has not passed. After it
// has passed, the entry is dropped, so counting starts again from zero.
bool TRemoteServer::Locked(const std::string& address)
{
    std::lock_guard lock(accessMutex_);
    const auto it = failures_.find(address);
    if (it == failures_.end() || it->second.count < MaxWrongPins) return false;
    if (Clock::now() < it->second.lockedUntil) return true;
    failures_.erase(it);  // waited: a fresh count
    return false;
}

void TRemoteServer::CountWrongPin(const std::string& address)
{
    std::lock_guard lock(accessMutex_);
    // Clearing the whole map above 4096 addresses also lifts every running lockout.
    if (failures_.size() > 4096) failures_.clear();  // bounded, whoever knocks
    Failures& f = failures_[address];
    if (++f.count >= MaxWrongPins) {
        f.lockedUntil = Clock::now() + std::chrono::seconds(LockSeconds);
        qCWarning(lcRemote).noquote() << QStringLiteral("Fernbedienung: %1 falsche PINs von %2; diese Adresse wartet %3 s")
                                             .arg(f.count)
                                             .arg(QString::fromStdString(address))
                                             .arg(LockSeconds);
    }
}

// Checked in order: lockout, then an Authorization header carrying the PIN as a Bearer token, then
// the session cookie. A present Authorization header that is wrong, or is not "Bearer ", counts
// toward the lockout; a wrong cookie does not count.
TRemoteServer::Access TRemoteServer::CheckAccess(::MHD_Connection* connection, const std::string& address,
                                                 std::string*)
{
    if (Locked(address)) return Access::Locked;
    const std::string authorization = Header(connection, MHD_HTTP_HEADER_AUTHORIZATION);
    if (!authorization.empty()) {
        if (authorization.rfind("Bearer ", 0) == 0 && SameSecret(authorization.substr(7), pin_)) return Access::Granted;
        CountWrongPin(address);
        return Access::Wrong;
    }
    const char* cookie = MHD_lookup_connection_value(connection, MHD_COOKIE_KIND, SessionCookie);
    if (cookie != nullptr) return ValidSession(cookie) ? Access::Granted : Access::Wrong;  // wrong: the PIN changed
    return Access::Missing;
}

// Runs on connection threads. The path must match exactly, then the method, and only then the
// size, so an unknown path still gets a 404 when its body is too large. The page needs no PIN;
// every /api route except login needs one.
TRemoteServer::Reply TRemoteServer::Handle(::MHD_Connection* connection, const std::string& method,
                                           const std::string& url, const std::string& body, bool bodyTooLarge)
{
    struct Route {
        const char* path;
        const char* method;
    };
    static const Route routes[] = {{"/", "GET"},           {"/index.html", "GET"}, {"/api/login", "POST"},
                                   {"/api/state", "GET"},  {"/api/day", "GET"},    {"/api/entries", "GET"},
                                   {"/api/events", "GET"}, {"/api/start", "POST"}, {"/api/stop", "POST"},
                                   {"/api/time", "PUT"},   {"/api/speed", "PUT"}};
    const Route* route = nullptr;
    for (const Route& r : routes)
        if (url == r.path) route = &r;
    if (route == nullptr) return ErrorReply(404, "Diese Adresse gibt es nicht.");
    // HEAD on a GET route is treated as GET.
    const bool head = method == "HEAD" && std::strcmp(route->method, "GET") == 0;
    if (method != route->method && !head) {
        Reply reply = ErrorReply(405, std::string("Methode nicht erlaubt; ") + route->path + " nimmt nur " +
                                          route->method + ".");
        reply.headers.emplace_back("Allow", route->method);
        return reply;
    }
    if (bodyTooLarge)
        return ErrorReply(413, "Der Inhalt ist länger als " + std::to_string(MaxBody) + " Bytes.");
    // Only the /api paths have 'a' at index 1; "/" has the terminating zero there, so "/" and
    // "/index.html" serve the page.
    if (route->path[1] != 'a') {
        Reply reply;
        reply.body = page_;
        reply.contentType = "text/html; charset=utf-8";
        reply.headers = {{"Content-Security-Policy",
                          "default-src 'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'; "
                          "connect-src 'self'; img-src 'self' data:; base-uri 'none'; form-action 'none'; "
                          "frame-ancestors 'none'"},
                         {"X-Frame-Options", "DENY"}};
        return reply;
    }
    // A browser names the page a state-changing request comes from; only this server's own
    // page may change anything (a page elsewhere would ride on the session cookie).
    if (std::strcmp(route->method, "GET") != 0) {
        const std::string origin = Header(connection, "Origin");
        if (!origin.empty() && origin != "http://" + Header(connection, MHD_HTTP_HEADER_HOST))
            return ErrorReply(403, "Anfrage von einer fremden Seite abgelehnt (Origin passt nicht zu dieser Adresse).");
        if (Header(connection, "Sec-Fetch-Site") == "cross-site")
            return ErrorReply(403, "Anfrage von einer fremden Seite abgelehnt (Sec-Fetch-Site: cross-site).");
    }
    const std::string address = ClientAddress(connection);
    const std::string lockedText = "Zu viele falsche PINs von dieser Adresse; bitte " + std::to_string(LockSeconds) +
                                   " Sekunden warten.";
    // Login: refused while locked, with Retry-After; a wrong PIN is counted and answered with 401.
    if (std::strcmp(route->path, "/api/login") == 0) {
        if (Locked(address)) {
            Reply reply = ErrorReply(429, lockedText);
            reply.headers.emplace_back("Retry-After", std::to_string(LockSeconds));
            return reply;
        }
        json object;
        if (std::string error = ParseObject(body, object); !error.empty()) return ErrorReply(400, error);
        const auto pin = object.find("pin");
        if (pin == object.end() || !pin->is_string()) return ErrorReply(400, "Feld „pin“ fehlt oder ist kein Text.");
        if (!SameSecret(pin->get<std::string>(), pin_)) {
            CountWrongPin(address);
            return ErrorReply(401, "Feld „pin“: falsche PIN.");
        }
        const std::string token = NewSession();
        {
            std::lock_guard lock(accessMutex_);
            // Success forgets earlier wrong tries from this address.
            failures_.erase(address);
        }
        Reply reply;
        reply.body = "{}";
        // Max-Age 31536000 seconds is 365 days; HttpOnly keeps the cookie from scripts, and
        // SameSite=Strict keeps it off requests that come from other sites.
        reply.headers.emplace_back("Set-Cookie", std::string(SessionCookie) + "=" + token +
                                                     "; Path=/; HttpOnly; SameSite=Strict; Max-Age=31536000");
        return reply;
    }
    switch (CheckAccess(connection, address, nullptr)) {
    case Access::Granted: break;
    case Access::Locked: {
        Reply reply = ErrorReply(429, lockedText);
        reply.headers.emplace_back("Retry-After", std::to_string(LockSeconds));
        return reply;
    }
    case Access::Missing:
    case Access::Wrong: {
        Reply reply = ErrorReply(401, "PIN fehlt oder ist falsch.");
        reply.headers.emplace_back("WWW-Authenticate", "Bearer realm=\"Lumivo\"");
        return reply;
    }
    }
    const std::string path = route->path;
    // Served from the snapshot under its mutex; the player itself is never called from a
    // connection thread.
    if (path == "/api/state" || path == "/api/day" || path == "/api/entries") {
        std::lock_guard lock(snapshotMutex_);
        Reply reply;
        reply.body = path == "/api/state" ? snapshot_.state : path == "/api/day" ? snapshot_.day : snapshot_.entries;
        return reply;
    }
    // An empty body: Queue turns this content type into a streaming response fed by StreamRead.
    if (path == "/api/events") {
        Reply reply;
        reply.contentType = "text/event-stream";
        return reply;
    }
    TRemoteCommand command;
    if (path == "/api/start") {
        command.kind = TRemoteCommand::Kind::Start;
    } else if (path == "/api/stop") {
        command.kind = TRemoteCommand::Kind::Stop;
    } else {
        // Only /api/time and /api/speed are left here; a body that does not parse is answered with
        // 400 and the reason.
        const std::string error = path == "/api/time" ? ParseTimeBody(body, command) : ParseSpeedBody(body, command);
        if (!error.empty()) return ErrorReply(400, error);
    }
    return Command(command);
}

}  // namespace lumivo
