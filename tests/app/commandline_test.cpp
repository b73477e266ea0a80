// SPDX-License-Identifier: GPL-3.0-or-later
// The command line: its reading, and the real program started with a schedule file of two
// lamp groups, checked through what a recording plug-in receives.
#include "app/commandline.h"

#include "pluginfolder.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <map>

using namespace lumivo;

namespace {

// The last value the recording plug-in received on each channel, with the number of messages.
std::map<int, qint64> LastValues(const QStringList& record, int& messages)
{
    // Each message line must match this pattern exactly, and its two groups give the channel and
    // the value; other lines, such as a final DLLDestroy, are skipped.
    static const QRegularExpression line(
        QStringLiteral("^DLLSendMessage 14 vt=3 ch=(-?\\d+) r=0,0,0 hi=0 vt=20 v=(-?\\d+) r=0,0,0$"));
    std::map<int, qint64> values;
    // The count is reset on every call, because the caller polls the whole record again and again
    // and treats the count as a total, not an increment.
    messages = 0;
    for (const QString& l : record) {
        const auto m = line.match(l);
        if (!m.hasMatch()) continue;
        // A later line for the same channel overwrites the earlier one, so the map holds the last
        // value sent; every matching line counts as a message, repeats included.
        values[m.captured(1).toInt()] = m.captured(2).toLongLong();
        ++messages;
    }
    return values;
}

// A file with the built-in day on channels 1, 2, 3 and street lamps on 4, 5, 6: on at night,
// off at 06:00 (15 min), on again at 19:30 (15 min).
QByteArray TwoGroups(bool autostart)
{
    // The six entries without "channels" form the sky, the three with channels 4 to 6 form the
    // lamps. Only "autostart" varies, so the same schedule can be played with and without
    // --connect and start on the command line.
    return QByteArray(
               "{\n"
               "  \"format\": \"lumivo-schedule\",\n"
               "  \"version\": 1,\n"
               "  \"entries\": [\n"
               "    { \"name\": \"Nacht\", \"start\": \"00:00\", \"fadein\": \"00:00\", \"color\": \"#00007F\" },\n"
               "    { \"name\": \"Morgendämmerung\", \"start\": \"03:30\", \"fadein\": \"03:00\", \"color\": \"#7F007F\" },\n"
               "    { \"name\": \"Sonnenaufgang\", \"start\": \"06:30\", \"fadein\": \"01:00\", \"color\": \"#FF7F00\" },\n"
               "    { \"name\": \"Tag\", \"start\": \"07:30\", \"fadein\": \"00:30\", \"color\": \"#FFFFFF\" },\n"
               "    { \"name\": \"Dämmerung\", \"start\": \"16:30\", \"fadein\": \"01:00\", \"color\": \"#FF7F00\" },\n"
               "    { \"name\": \"Nacht\", \"start\": \"17:30\", \"fadein\": \"02:00\", \"color\": \"#00007F\" },\n"
               "    { \"name\": \"Laternen\", \"start\": \"00:00\", \"fadein\": \"00:00\", \"color\": \"#FFC060\", "
               "\"channels\": [4, 5, 6] },\n"
               "    { \"name\": \"Laternen aus\", \"start\": \"06:00\", \"fadein\": \"00:15\", \"color\": \"#000000\", "
               "\"channels\": [4, 5, 6] },\n"
               "    { \"name\": \"Laternen an\", \"start\": \"19:30\", \"fadein\": \"00:15\", \"color\": \"#FFC060\", "
               "\"channels\": [4, 5, 6] }\n"
               "  ],\n"
               "  \"speed\": 10,\n"
               "  \"plugin\": \"Aufzeichnungs-Plugin\",\n"
               "  \"autostart\": ") +
           (autostart ? "true" : "false") + "\n}\n";
}

}  // namespace

// Each test starts the real program binary and reads back what the recording plug-in writes, or
// feeds ParseCommandLine directly; config_ gives the children and this process one private
// settings folder.
class CommandLineTest : public QObject {
    Q_OBJECT

    QTemporaryDir config_;

    // Runs the program in folder's working directory until the plug-in has received two rounds
    // of all six channels; returns the last value of each channel.
    std::map<int, qint64> RunUntilSixChannelsArrive(const PluginFolder& folder, const QStringList& arguments,
                                                    QString* errors = nullptr)
    {
        // No working directory is set, so the child inherits this process's current directory,
        // where the tests write anlage.lumivo.
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the program open its window without a display, so the
        // windowed program can run here.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // The same folder initTestCase exports, so the child reads the settings PluginFolder
        // stored for this process.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config_.path());
        program.setProcessEnvironment(env);  // LUMIVO_RECORD_FILE comes from the folder
        program.start(QStringLiteral(LUMIVO_PROGRAM), arguments);
        // An empty map makes the caller's QCOMPARE fail instead of waiting 20 s for a program that
        // never ran.
        if (!program.waitForStarted(10000)) return {};
        int messages = 0;
        std::map<int, qint64> values;
        QElapsedTimer waited;
        waited.start();
        // Polls every 50 ms for at most 20 s; the wait ends early once 12 messages, two rounds of
        // six channels, have arrived, so the last value of each channel comes from a full round.
        while (waited.elapsed() < 20000) {
            values = LastValues(folder.Record(), messages);
            // The count is of messages, not of distinct channels: with only three channels
            // playing, 12 messages are four rounds of three.
            if (messages >= 12) break;
            QTest::qWait(50);
        }
        // The program is stopped only after polling, so its standard error is complete once
        // waitForFinished returns.
        program.terminate();
        program.waitForFinished(10000);
        // Optional: callers that only compare values pass nothing.
        if (errors) *errors = QString::fromLocal8Bit(program.readAllStandardError());
        return values;
    }

    // The environment of a computer with no display at all, with settings of the test's own.
    QProcessEnvironment WithoutDisplay() const
    {
        // Starts from the real environment and strips every variable that could select a display
        // or platform, so the child must cope with none.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // QT_QPA_PLATFORM is removed too, so an offscreen setting inherited from the test runner
        // cannot hide the missing display.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config_.path());
        return env;
    }

private slots:
    void initTestCase()
    {
        // The program children read the settings of this process, where PluginFolder stores its answer.
        qputenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit());
    }

    // Each row gives the arguments and what ParseCommandLine must return; -1 and the empty string
    // stand for a value left unset.
    void parse_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("connect");
        QTest::addColumn<bool>("start");
        QTest::addColumn<int>("time");   // -1: none
        QTest::addColumn<int>("speed");  // -1: none
        QTest::addColumn<QStringList>("errors");
        QTest::newRow("nothing") << QStringList{} << "" << "" << false << -1 << -1 << QStringList{};
        // 07:30 is stored as milliseconds after midnight: 7 × 3600000 + 30 × 60000 = 27000000.
        QTest::newRow("everything")
            << QStringList{"anlage.lumivo", "--connect", "DMX-Monitor", "--start", "--time", "07:30", "--speed", "500"}
            << "anlage.lumivo" << "DMX-Monitor" << true << 27000000 << 500 << QStringList{};
        // Options also take their value after "="; 23:59 gives 23 × 3600000 + 59 × 60000 =
        // 86340000.
        QTest::newRow("with equals signs") << QStringList{"--connect=Art-Net", "--time=23:59", "--speed=10"} << ""
                                           << "Art-Net" << false << 86340000 << 10 << QStringList{};
        // One hour digit is enough: 7:05 gives 25200000 + 300000 = 25500000.
        QTest::newRow("one-digit hour") << QStringList{"--time", "7:05"} << "" << "" << false << 25500000 << -1
                                        << QStringList{};
        // After "--" an argument that starts with dashes is the file name, not an option.
        QTest::newRow("file after --") << QStringList{"--", "--start.lumivo"} << "--start.lumivo" << "" << false << -1
                                       << -1 << QStringList{};
        // Every bad value adds its own message, in argument order, and leaves its option unset;
        // --start and the file are still taken. 9 is just below the lower limit of 10, and 24:00
        // is past 23:59.
        QTest::newRow("bad values keep the good ones")
            << QStringList{"--speed", "9", "--time", "24:00", "--start", "--speed", "schnell", "a.lumivo"} << "a.lumivo"
            << "" << true << -1 << -1
            << QStringList{"--speed: „9“ ist keine ganze Zahl von 10 bis 10000.",
                           "--time: „24:00“ ist keine Uhrzeit von 00:00 bis 23:59 (HH:MM).",
                           "--speed: „schnell“ ist keine ganze Zahl von 10 bis 10000."};
        // "--speed" is not taken as the value of --time; it is read as the next option, which then
        // lacks its own value, so both get messages.
        QTest::newRow("missing values") << QStringList{"--time", "--speed"} << "" << "" << false << -1 << -1
                                        << QStringList{"Nach --time fehlt die Uhrzeit (HH:MM).",
                                                       "Nach --speed fehlt die Beschleunigung (10 bis 10000)."};
        QTest::newRow("values missing at the end")
            << QStringList{"--connect"} << "" << "" << false << -1 << -1
            << QStringList{"Nach --connect fehlt der Name des Plugins."};
        QTest::newRow("speed without value") << QStringList{"--speed"} << "" << "" << false << -1 << -1
                                             << QStringList{"Nach --speed fehlt die Beschleunigung (10 bis 10000)."};
        // Valid broker and topic give no errors; the other fields stay at their defaults.
        QTest::newRow("mqtt broker and topic") << QStringList{"--mqtt", "127.0.0.1:1884", "--mqtt-topic=anlage/licht"}
                                               << "" << "" << false << -1 << -1 << QStringList{};
        // Port 0 is outside 1 to 65535, and a "#" in the base topic is refused.
        QTest::newRow("mqtt bad values") << QStringList{"--mqtt", "host:0", "--mqtt-topic", "a/#"} << "" << "" << false
                                         << -1 << -1
                                         << QStringList{"--mqtt: „host:0“ ist kein Broker der Form RECHNER[:PORT] (Port 1 bis 65535).",
                                                        "--mqtt-topic: „a/#“ taugt nicht als Basis-Topic (ohne + und #, nicht mit / am Anfang oder Ende)."};
        QTest::newRow("remote port and pin") << QStringList{"--remote", "8080", "--remote-pin=123456"} << "" << ""
                                             << false << -1 << -1 << QStringList{};
        QTest::newRow("remote address") << QStringList{"--remote=127.0.0.1:8081"} << "" << "" << false << -1 << -1
                                        << QStringList{};
        // A repeated option is checked each time: two bad --remote values and three bad PINs (too
        // short, a letter, 13 digits) give five messages.
        QTest::newRow("remote bad values")
            << QStringList{"--remote", "0", "--remote", "handy:80", "--remote-pin", "123", "--remote-pin=12345x",
                           "--remote-pin", "1234567890123"}
            << "" << "" << false << -1 << -1
            << QStringList{"--remote: „0“ ist nicht der Form [ADRESSE:]PORT (Port 1 bis 65535, Adresse als Zahlen).",
                           "--remote: „handy:80“ ist nicht der Form [ADRESSE:]PORT (Port 1 bis 65535, Adresse als Zahlen).",
                           "--remote-pin: die PIN muss aus 4 bis 12 Ziffern bestehen.",
                           "--remote-pin: die PIN muss aus 4 bis 12 Ziffern bestehen.",
                           "--remote-pin: die PIN muss aus 4 bis 12 Ziffern bestehen."};
        QTest::newRow("remote values missing") << QStringList{"--remote", "--remote-pin"} << "" << "" << false << -1
                                               << -1
                                               << QStringList{"Nach --remote fehlt der Port ([ADRESSE:]PORT).",
                                                              "Nach --remote-pin fehlt die PIN (4 bis 12 Ziffern)."};
        // An unknown option is reported and skipped; of two file names the first is kept and the
        // second reported.
        QTest::newRow("unknown option and second file")
            << QStringList{"--schnell", "a.lumivo", "b.lumivo"} << "a.lumivo" << "" << false << -1 << -1
            << QStringList{"Unbekannte Option „--schnell“ (siehe lumivo --help).",
                           "Es kann nur eine Zeitplandatei geöffnet werden; „b.lumivo“ bleibt zu."};
    }

    void parse()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, file);
        QFETCH(QString, connect);
        QFETCH(bool, start);
        QFETCH(int, time);
        QFETCH(int, speed);
        QFETCH(QStringList, errors);
        const TCommandLine cl = ParseCommandLine(arguments);
        QCOMPARE(cl.file, file);
        QCOMPARE(cl.connect.value_or(QString()), connect);
        QCOMPARE(cl.start, start);
        // The optional time is compared as an int, with -1 when absent, to fit the data column.
        QCOMPARE(cl.time ? int(*cl.time) : -1, time);
        QCOMPARE(cl.speed.value_or(-1), speed);
        QCOMPARE(cl.errors, errors);
        // None of the rows above asks for help or version, so both flags must stay off.
        QVERIFY(!cl.help && !cl.version);
    }

    // Rows with port -1 expect no --remote to be accepted; the host is empty when only a port is
    // given.
    void parseRemote_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");  // -1: no --remote
        QTest::addColumn<QString>("pin");
        QTest::newRow("none") << QStringList{} << "" << -1 << "";
        QTest::newRow("port only: every interface") << QStringList{"--remote", "8080"} << "" << 8080 << "";
        QTest::newRow("IPv4 address") << QStringList{"--remote=127.0.0.1:65535"} << "127.0.0.1" << 65535 << "";
        // An IPv6 address must be in brackets, and the brackets are not part of the stored host.
        QTest::newRow("IPv6 address") << QStringList{"--remote", "[::1]:1"} << "::1" << 1 << "";
        // Twelve digits, the upper limit, all zero, are kept as text, leading zeros included.
        QTest::newRow("pin") << QStringList{"--remote", "80", "--remote-pin", "000000000000"} << "" << 80
                             << "000000000000";
        QTest::newRow("port out of range") << QStringList{"--remote", "65536"} << "" << -1 << "";
        QTest::newRow("name instead of address") << QStringList{"--remote", "localhost:80"} << "" << -1 << "";
        // Without brackets the colons of an IPv6 address cannot be told from the port separator,
        // so the value is refused.
        QTest::newRow("IPv6 without brackets") << QStringList{"--remote", "::1:80"} << "" << -1 << "";
        QTest::newRow("sign") << QStringList{"--remote", "+80"} << "" << -1 << "";
    }

    void parseRemote()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, pin);
        const TCommandLine cl = ParseCommandLine(arguments);
        QCOMPARE(cl.remotePort ? int(*cl.remotePort) : -1, port);
        QCOMPARE(cl.remoteHost, host);
        QCOMPARE(cl.remotePin.value_or(QString()), pin);
        // Errors are empty exactly when a port was accepted or nothing was given: each refused row
        // here must both report an error and leave no port.
        QCOMPARE(cl.errors.isEmpty(), port != -1 || arguments.isEmpty());
    }

    void helpAndVersionNeedNoDisplay()
    {
        for (const QString& option : {QStringLiteral("--help"), QStringLiteral("--version")}) {
            QProcess program;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            // All display variables are removed, so --help and --version must finish without
            // touching a display platform.
            env.remove(QStringLiteral("QT_QPA_PLATFORM"));
            env.remove(QStringLiteral("DISPLAY"));
            env.remove(QStringLiteral("WAYLAND_DISPLAY"));
            program.setProcessEnvironment(env);
            program.start(QStringLiteral(LUMIVO_PROGRAM), {option});
            // Both options must end by themselves, within 10 s, with status 0.
            QVERIFY(program.waitForFinished(10000));
            QCOMPARE(program.exitCode(), 0);
            const QString out = QString::fromLocal8Bit(program.readAllStandardOutput());
            if (option == QStringLiteral("--help")) {
                QVERIFY2(out.startsWith(QStringLiteral("Aufruf: lumivo [OPTIONEN] [DATEI.lumivo]")), qPrintable(out));
                for (const char* o : {"--connect NAME", "--start", "--time HH:MM", "--speed N",
                                      "Ausgabe-Plugins werden im Ordner \"plugins\" unter dem Arbeitsordner gesucht"})
                    QVERIFY2(out.contains(QString::fromUtf8(o)), o);
            } else {
                // The output is exactly the program's VersionText followed by one newline.
                QCOMPARE(out, VersionText() + u'\n');
                QVERIFY(out.startsWith(QStringLiteral("Lumivo 1.")));
            }
        }
    }

    // The street lamps are off in the morning and on in the evening; the sky follows the day.
    void twoLampGroupsAtSevenAndAtEight()
    {
        // A plug-in folder with the recording plug-in, whose record file the program writes
        // through the environment the folder sets up.
        PluginFolder folder({"recording"});
        // Written to the current directory, which the child inherits as its working directory, so
        // the relative name on the command line finds it.
        QFile file(QDir::current().filePath(QStringLiteral("anlage.lumivo")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(TwoGroups(false));
        file.close();
        // 07:00 with the clock standing: the sunrise half way, the lamps off.
        std::map<int, qint64> values = RunUntilSixChannelsArrive(
            folder, {QStringLiteral("anlage.lumivo"), QStringLiteral("--connect"),
                     QStringLiteral("Aufzeichnungs-Plugin"), QStringLiteral("--time"), QStringLiteral("07:00")});
        // At 07:00 the sunrise, from 06:30 with a one-hour fade, is half way from #7F007F to
        // #FF7F00: red (127 + 255) / 2 = 191, green and blue 63.5, read as 64. The lamps faded to
        // black from 06:00 to 06:15.
        QCOMPARE(values, (std::map<int, qint64>{{1, 191}, {2, 64}, {3, 64}, {4, 0}, {5, 0}, {6, 0}}));

        // 20:00 started by the file itself (autostart): night sky, the lamps on.
        folder.ClearRecord();
        // Truncate, so the second schedule replaces the first rather than overwriting it only in
        // part.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(TwoGroups(true));
        file.close();
        // No --connect and no --start: the plug-in and the start come from the file, whose
        // autostart is now true.
        values = RunUntilSixChannelsArrive(folder, {QStringLiteral("anlage.lumivo"), QStringLiteral("--time"),
                                                    QStringLiteral("20:00")});
        // At 20:00 the night fade (17:30 plus 2 h) has ended at #00007F, giving 0, 0, 127; the
        // lamps faded in from 19:30 to 19:45 to #FFC060, giving 255, 192, 96.
        QCOMPARE(values, (std::map<int, qint64>{{1, 0}, {2, 0}, {3, 127}, {4, 255}, {5, 192}, {6, 96}}));
    }

    // No display at all: the player runs, the plug-in gets the values of the time given, and
    // SIGTERM ends it in order (DLLDestroy, status 0).
    void headlessPlaysWithoutAnyDisplay()
    {
        PluginFolder folder({"recording"});
        QFile file(QDir::current().filePath(QStringLiteral("anlage.lumivo")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(TwoGroups(false));
        file.close();
        QProcess program;
        program.setProcessEnvironment(WithoutDisplay());
        // Plug-ins in the working folder are only used here with --allow-working-folder-plugins
        // passed explicitly.
        program.start(QStringLiteral(LUMIVO_PROGRAM),
                      {QStringLiteral("--headless"), QStringLiteral("--allow-working-folder-plugins"),
                       QStringLiteral("anlage.lumivo"), QStringLiteral("--connect"),
                       QStringLiteral("Aufzeichnungs-Plugin"), QStringLiteral("--time"), QStringLiteral("20:00")});
        QVERIFY(program.waitForStarted(10000));
        int messages = 0;
        std::map<int, qint64> values;
        QElapsedTimer waited;
        waited.start();
        // The same polling as RunUntilSixChannelsArrive, but the program is kept running so its
        // end can be checked afterwards.
        while (waited.elapsed() < 20000 && messages < 12) {
            values = LastValues(folder.Record(), messages);
            QTest::qWait(50);
        }
        QCOMPARE(values, (std::map<int, qint64>{{1, 0}, {2, 0}, {3, 127}, {4, 255}, {5, 192}, {6, 96}}));
        // Headless playing does not end on its own once the values are out.
        QCOMPARE(program.state(), QProcess::Running);
        program.terminate();
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        // After SIGTERM the plug-in's last recorded call is DLLDestroy, so the program
        // disconnected it before exiting.
        QVERIFY2(folder.Record().last().endsWith(QStringLiteral("DLLDestroy")), qPrintable(folder.Record().last()));
        const QString log = QString::fromLocal8Bit(program.readAllStandardError());
        // The schedule line is matched only up to its prefix, since the rest names the file's
        // path.
        for (const char* line : {"lumivo: Plugin verbunden: Aufzeichnungs-Plugin", "lumivo: Zeitplan geöffnet: ",
                                 "lumivo: Plugin getrennt: Aufzeichnungs-Plugin", "lumivo: beendet"})
            QVERIFY2(log.contains(QString::fromUtf8(line)), qPrintable(log));
    }

    // Unattended, what cannot be used ends the program with status 1 and a German line, at once.
    void headlessFailsOnAMissingPluginOrFile_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("line");
        QTest::newRow("missing plug-in") << QStringList{"--headless", "--allow-working-folder-plugins", "--connect",
                                                        "Gibt es nicht"}
                                         << "lumivo: Fehler: Das Plugin „Gibt es nicht“ wurde nicht gefunden";
        QTest::newRow("missing file") << QStringList{"--headless", "fehlt.lumivo"}
                                      << "lumivo: Fehler: Zeitplandatei „fehlt.lumivo“: Die Datei kann nicht";
        QTest::newRow("bad argument") << QStringList{"--headless", "--speed", "5"}
                                      << "lumivo: Fehler: --speed: „5“ ist keine ganze Zahl von 10 bis 10000.";
    }

    void headlessFailsOnAMissingPluginOrFile()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, line);
        // The recording plug-in exists, so in the first row only the named plug-in is missing.
        PluginFolder folder({"recording"});
        QProcess program;
        program.setProcessEnvironment(WithoutDisplay());
        program.start(QStringLiteral(LUMIVO_PROGRAM), arguments);
        // No terminate here: the program must stop by itself, with status 1, within the wait.
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitCode(), 1);
        const QString log = QString::fromLocal8Bit(program.readAllStandardError());
        QVERIFY2(log.contains(line), qPrintable(log));
    }

    // The window without a display says so in German and names --headless, instead of Qt's abort.
    void windowWithoutDisplayNamesHeadless()
    {
        QProcess program;
        program.setProcessEnvironment(WithoutDisplay());
        // No arguments, so the window is asked for, and there is no display to show it on.
        program.start(QStringLiteral(LUMIVO_PROGRAM), {});
        QVERIFY(program.waitForFinished(10000));
        // NormalExit with status 1 tells a clean refusal from a crash or abort.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);
        const QString log = QString::fromLocal8Bit(program.readAllStandardError());
        QVERIFY2(log.startsWith(QStringLiteral("lumivo: Kein Bildschirm gefunden")), qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral("lumivo --headless")), qPrintable(log));
    }

    // A missing file is one German line, not a second one from the log as well.
    void missingFileIsReportedOnce()
    {
        PluginFolder folder({"recording"});
        QString errors;
        // Only the standard error matters here; with no file only the built-in day plays, and the
        // program is stopped once the count is reached or 20 s have passed.
        RunUntilSixChannelsArrive(folder, {QStringLiteral("fehlt.lumivo"), QStringLiteral("--connect"),
                                           QStringLiteral("Aufzeichnungs-Plugin")},
                                  &errors);
        // The file name appears exactly once, so no second message, in German or from the log,
        // repeats it.
        QCOMPARE(errors.count(QStringLiteral("fehlt.lumivo")), 1);
        QVERIFY2(errors.contains(QStringLiteral("lumivo: Zeitplandatei „fehlt.lumivo“: Die Datei kann nicht "
                                                "geöffnet werden: Datei oder Ordner nicht gefunden (ENOENT).\n")),
                 qPrintable(errors));
        // No English line about a file not being opened may appear next to the German one.
        QVERIFY2(!errors.contains(QStringLiteral("not opened")), qPrintable(errors));
    }

    void unusableArgumentsAreReportedAndTheRestIsUsed()
    {
        PluginFolder folder({"recording"});
        QString errors;
        // The file does not exist and the speed is out of range; the plug-in and the time still apply.
        const std::map<int, qint64> values = RunUntilSixChannelsArrive(
            folder,
            {QStringLiteral("fehlt.lumivo"), QStringLiteral("--speed"), QStringLiteral("5"), QStringLiteral("--connect"),
             QStringLiteral("Aufzeichnungs-Plugin"), QStringLiteral("--time"), QStringLiteral("07:00")},
            &errors);
        // The built-in day has three channels: 07:00 of the built-in day.
        QCOMPARE(values, (std::map<int, qint64>{{1, 191}, {2, 64}, {3, 64}}));
        // On the command line, unlike headless, a bad speed is reported with the "lumivo:" prefix
        // and the program keeps running.
        QVERIFY2(errors.contains(QStringLiteral("lumivo: --speed: „5“ ist keine ganze Zahl von 10 bis 10000.")),
                 qPrintable(errors));
        QVERIFY2(errors.contains(QStringLiteral("lumivo: Zeitplandatei „fehlt.lumivo“: Die Datei kann nicht geöffnet "
                                                "werden")),
                 qPrintable(errors));
    }
};

// Creates the application the test needs and runs every private slot of CommandLineTest in order.
QTEST_MAIN(CommandLineTest)
#include "commandline_test.moc"
