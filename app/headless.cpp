// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/headless.h"

#include "app/application.h"
#include "app/clocklink.h"
#include "app/logging.h"
#include "app/mqttlink.h"
#include "app/pluginfolderconsent.h"
#include "app/qttimerwatcher.h"
#include "app/remoteserver.h"
#include "app/translations.h"
#include "plugins/pluginfolders.h"
#include "plugins/pluginoutput.h"
#include "schedule/schedulefile.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cstdlib>

namespace lumivo {

namespace {

// noquote keeps Qt from wrapping the German lines in quotation marks.
void Say(const QString& line) { qCInfo(lcHeadless).noquote() << line; }
void Fail(const QString& line) { qCCritical(lcHeadless).noquote() << QStringLiteral("Fehler:") << line; }

QString Text(const std::string& text) { return QString::fromStdString(text); }

QString StatusText(const std::optional<TOutputStatus>& status)
{
    // Without a status, the result is an empty string. THeadlessLog compares against it and stays
    // silent when a status becomes empty.
    return status ? Text(status->text) : QString();
}

// Failures of the tick: the first of a kind at once, repeats counted and told at most
// once a second (in ticks), so a broken plug-in cannot flood the log.
class TTickErrorLog {
public:
    void Failed(const QString& message, uint64_t tick)
    {
        // A repeat of the last told message within 1000 ticks is only counted. A different
        // message, or the same one after 1000 ticks, first reports the count and is then told.
        // Example: the same failure at tick 10 and every tick up to 1010 tells it at 10, counts
        // 999, and at 1010 says "999 weitere Male" and tells it again.
        if (message == last_ && tick - lastTold_ < 1000) {
            ++untold_;
            return;
        }
        if (untold_ > 0) Fail(QStringLiteral("%1 weitere Male: %2").arg(untold_).arg(last_));
        Fail(message);
        last_ = message;
        lastTold_ = tick;
        untold_ = 0;
    }

private:
    QString last_;
    uint64_t lastTold_ = 0;
    uint64_t untold_ = 0;
};

}  // namespace

bool DisplayAvailable()
{
    // Any one of the three variables, set and non-empty, counts. QT_QPA_PLATFORM stands for a
    // platform the caller chose.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return true;
    }
    return false;
}

QString NoDisplayMessage()
{
    return QStringLiteral(
        "lumivo: Kein Bildschirm gefunden (weder DISPLAY noch WAYLAND_DISPLAY ist gesetzt), das Fenster kann "
        "nicht erscheinen.\nOhne Bildschirm spielt „lumivo --headless [DATEI.lumivo] [--connect NAME] [--start]“ "
        "den Zeitplan ab.\n");
}

// The player's current values are copied first, so Changed reports only real differences. clock_
// starts empty, so the first clock text is said.
THeadlessLog::THeadlessLog(TPlayer& player)
    : player_(player), running_(player.Running()), speed_(player.Speed()), file_(player.FilePath()),
      connected_(player.ConnectedName()), status_(StatusText(player.OutputStatus()))
{
    // The handle ties the subscription to this object, and the destructor removes it. The log must
    // not outlive the player it holds by reference.
    handle_ = player_.Subscribe([this](unsigned changes) { Changed(changes); });
}

THeadlessLog::~THeadlessLog() { player_.Unsubscribe(handle_); }

void THeadlessLog::Changed(unsigned changes)
{
    if (changes & PlayerDocumentChanged && player_.FilePath() != file_) {
        file_ = player_.FilePath();
        Say(file_.empty() ? QStringLiteral("Zeitplan: Standard-Tagesablauf")
                          : QStringLiteral("Zeitplan geöffnet: %1 (%2 Ereignisse)")
                                .arg(QFile::decodeName(QByteArray::fromStdString(file_)))
                                .arg(player_.Entries().size()));
    }
    if (changes & PlayerStateChanged) {
        if (player_.Speed() != speed_) {
            speed_ = player_.Speed();
            Say(QStringLiteral("Zeit-Beschleunigung: x%1").arg(speed_));
        }
        if (player_.Running() != running_) {
            running_ = player_.Running();
            // The time is cut to whole seconds. 45296789 ms becomes 45296000 before formatting.
            Say(QStringLiteral("%1 um %2")
                    .arg(running_ ? QStringLiteral("Uhr gestartet") : QStringLiteral("Uhr angehalten"),
                         Text(FormatClockTime(player_.Time() / 1000 * 1000))));
        }
    }
    if (changes & PlayerClockChanged) {
        const QString clock = Text(player_.ClockStatus().Text());
        if (clock != clock_) {
            clock_ = clock;
            Say(clock);
        }
    }
    if (changes & PlayerOutputChanged) {
        const std::string connected = player_.ConnectedName();
        if (connected != connected_) {
            // Switching directly from one plug-in to another gives two lines, the old one first.
            if (!connected_.empty()) Say(QStringLiteral("Plugin getrennt: %1").arg(Text(connected_)));
            if (!connected.empty()) Say(QStringLiteral("Plugin verbunden: %1").arg(Text(connected)));
            connected_ = connected;
        }
        const QString status = StatusText(player_.OutputStatus());
        if (status != status_) {
            status_ = status;
            if (!status.isEmpty()) Say(QStringLiteral("Ausgabe: %1").arg(status));
        }
    }
}

int RunHeadless(int& argc, char** argv)
{
    // Plug-ins built on Qt find the application they expect; nothing is ever shown.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qSetMessagePattern(QStringLiteral("lumivo: %{message}"));
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(ApplicationTitle));
    InstallQtTranslations(application);
    // mid(1) drops the program's own name.
    const TCommandLine cl = ParseCommandLine(application.arguments().mid(1));

    TPlayerRig rig;
    TPlayer& player = rig.player;
    rig.output.log = [](const std::string& line) { Say(Text(line)); };
    THeadlessLog log(player);

    const std::vector<std::string> folders = HeadlessPluginFolders(CurrentPluginPlaces(), cl.allowworkingfolder);
    QStringList shown;
    for (const std::string& folder : folders) shown << Text(folder);
    Say(QStringLiteral("Plugin-Ordner: %1").arg(shown.join(QStringLiteral(", "))));
    // Plug-ins are scanned before the command line is applied, so --connect can find the named
    // one.
    const std::vector<std::string> names = rig.output.Scan(folders);
    QStringList found;
    for (const std::string& name : names) found << Text(name);
    Say(QStringLiteral("Plugins: %1").arg(found.isEmpty() ? QStringLiteral("keine") : found.join(QStringLiteral(", "))));

    // Before the file: its "clock" key, and --clock, decide whether --start and --time count.
    TClockFollower clock(player, cl.clock);
    std::string autostartError;
    // ApplyFile's returned text is kept in autostartError, apart from openFile's own result. A
    // read failure becomes the error message and false.
    const TApplyResult result = ApplyToPlayer(cl, player, [&](const QString& path, QString* error) {
        try {
            autostartError = player.ApplyFile(ReadScheduleFile(QFile::encodeName(path).toStdString()),
                                              QFile::encodeName(QFileInfo(path).absoluteFilePath()).toStdString());
        } catch (const std::exception& e) {
            *error = QString::fromUtf8(e.what());
            return false;
        }
        return true;
    });
    QStringList errors = result.errors;
    if (!autostartError.empty()) errors << Text(autostartError);
    // Any message ends the run with 1, including arguments that were merely left out. The plug-in
    // is released before returning.
    if (!errors.isEmpty()) {
        for (const QString& error : errors) Fail(error);
        player.ReleaseOutput();
        Say(QStringLiteral("beendet mit Fehlern"));
        return 1;
    }

    // SIGTERM, SIGINT and SIGHUP end the loop; the plug-in is released after it.
    const TTerminationSignals termination([&application](int signal) {
        Say(QStringLiteral("Signal %1: beende").arg(signal));
        application.quit();
    });
    THighResTimer timer(QtHRWatcherFactory());
    TTickErrorLog tickerrors;
    uint64_t ticks = 0;
    // The ticks come in batches: the loop wakes only when an output slot or a status poll is
    // due, and before anything else it handles; the player's batch is exact.
    timer.SetOnTicks(
        [&](THighResTimer*, uint32_t n) {
            ticks += n;
            try {
                // A throwing tick does not stop the loop. The cumulative tick count lets the error
                // log pace its repeats.
                player.Tick(n);
            } catch (const std::exception& e) {
                tickerrors.Failed(QString::fromUtf8(e.what()), ticks);
            }
        },
        [&] { return player.TicksUntilDue(timer.CatchUpLimit()); });
    const TTickCatchUp catchup(timer);
    timer.SetInterval(1);
    timer.SetAccuracy(0);
    try {
        StartHRTimer(timer);
    } catch (const std::exception& e) {
        Fail(QString::fromUtf8(e.what()));
        player.ReleaseOutput();
        return 1;
    }
    Say(QStringLiteral("läuft ohne Fenster; Uhrzeit %1, x%2, %3")
            .arg(Text(FormatClockTime(player.Time() / 1000 * 1000)))
            .arg(player.Speed())
            .arg(player.Running() ? QStringLiteral("Uhr läuft") : QStringLiteral("Uhr steht")));
    std::unique_ptr<TMqttLink> mqtt = StartMqtt(cl, player);
    std::unique_ptr<TRemoteServer> remote = StartRemote(cl, player, true);
    // If --remote was asked for but nothing listens, MQTT is closed before the timer stops and the
    // plug-in is released.
    if (remote && !remote->Listening()) {
        mqtt.reset();
        timer.SetEnabled(false);
        player.ReleaseOutput();
        Say(QStringLiteral("beendet mit Fehlern"));
        return 1;
    }
    clock.ShareMqtt(mqtt.get());
    application.exec();
    // The clock stops sharing the MQTT link before the link is destroyed below.
    clock.ShareMqtt(nullptr);
    // The teardown order matters: remote, MQTT, timer, then plug-in. The player keeps its plug-in
    // until nothing can tick or command it.
    remote.reset();
    mqtt.reset();  // says offline while the player still stands
    timer.SetEnabled(false);
    player.ReleaseOutput();
    Say(QStringLiteral("beendet"));
    return 0;
}

}  // namespace lumivo
