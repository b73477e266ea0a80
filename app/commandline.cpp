// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/commandline.h"

#include "app/mqttlink.h"
#include "app/remoteserver.h"
#include "app/schedulefilemenu.h"
#include "engine/player.h"
#include "plugins/pluginfolders.h"
#include "schedule/schedulefile.h"

#include <cstdio>

#include <unistd.h>

namespace lumivo {

namespace {

// The value of an option: "--speed 100" or "--speed=100". False when there is none.
bool TakeValue(const QStringList& args, qsizetype& i, const QString& option, QString& value)
{
    // Two spellings: "--speed=100" takes the text after '=', which is empty for "--speed=";
    // otherwise the next argument is consumed unless it starts with "--", so "--speed -5" takes
    // "-5". i is a reference, so the caller's loop skips a consumed value.
    const QString& arg = args[i];
    if (arg.startsWith(option + u'=')) {
        value = arg.mid(option.size() + 1);
        return true;
    }
    // The next option is no value: "--time --start" lacks the time.
    if (i + 1 >= args.size() || args[i + 1].startsWith(QStringLiteral("--"))) return false;
    value = args[++i];
    return true;
}

std::optional<uint32_t> ParseTimeOfDay(QString text)
{
    // A one-digit hour is padded, so "7:30" becomes "07:30"; anything that is not then exactly
    // five bytes, such as "7:3" or "07:30:00", fails.
    if (text.size() == 4 && text[1] == u':') text.prepend(u'0');  // 7:30
    uint32_t ms = 0;
    const QByteArray bytes = text.toUtf8();
    // Besides parsing, the result must stay below DayLength.
    if (bytes.size() != 5 || !ParseClockTime(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), ms) ||
        ms >= DayLength)
        return std::nullopt;
    return ms;
}

}  // namespace

TCommandLine ParseCommandLine(const QStringList& args)
{
    TCommandLine cl;
    // After "--", every remaining argument counts as a file name, even one starting with '-'.
    bool options = true;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        QString value;
        if (options && arg == QStringLiteral("--")) {
            options = false;
        } else if (options && (arg == QStringLiteral("--help") || arg == QStringLiteral("-h"))) {
            cl.help = true;
        } else if (options && (arg == QStringLiteral("--version") || arg == QStringLiteral("-v"))) {
            cl.version = true;
        } else if (options && arg == QStringLiteral("--headless")) {
            cl.headless = true;
        } else if (options && arg == QStringLiteral("--allow-working-folder-plugins")) {
            cl.allowworkingfolder = true;
        } else if (options && arg == QStringLiteral("--start")) {
            cl.start = true;
        } else if (options && (arg == QStringLiteral("--connect") || arg.startsWith(QStringLiteral("--connect=")))) {
            // Only the bare option or its '=' form reaches here, so "--connectx" ends in the
            // unknown-option branch; isEmpty catches "--connect=" with nothing after it.
            if (!TakeValue(args, i, QStringLiteral("--connect"), value) || value.isEmpty())
                cl.errors << QStringLiteral("Nach --connect fehlt der Name des Plugins.");
            else
                cl.connect = value;
        } else if (options && (arg == QStringLiteral("--time") || arg.startsWith(QStringLiteral("--time=")))) {
            // An empty value from "--time=" passes TakeValue and is then reported as not a time by
            // ParseTimeOfDay.
            if (!TakeValue(args, i, QStringLiteral("--time"), value))
                cl.errors << QStringLiteral("Nach --time fehlt die Uhrzeit (HH:MM).");
            else if (const auto ms = ParseTimeOfDay(value))
                cl.time = *ms;
            else
                cl.errors << QStringLiteral("--time: „%1“ ist keine Uhrzeit von 00:00 bis 23:59 (HH:MM).").arg(value);
        } else if (options && (arg == QStringLiteral("--speed") || arg.startsWith(QStringLiteral("--speed=")))) {
            // When TakeValue fails, value stays empty. No value or "--speed=" gives an empty value
            // and ok false, reported as missing; "--speed abc" and "--speed 5" (below MinSpeed)
            // get the whole-number message. A later valid --speed overwrites an earlier one.
            bool ok = false;
            const int speed = TakeValue(args, i, QStringLiteral("--speed"), value) ? value.toInt(&ok) : 0;
            if (value.isEmpty() && !ok)
                cl.errors << QStringLiteral("Nach --speed fehlt die Beschleunigung (10 bis 10000).");
            else if (!ok || speed < MinSpeed || speed > MaxSpeed)
                cl.errors << QStringLiteral("--speed: „%1“ ist keine ganze Zahl von 10 bis 10000.").arg(value);
            else
                cl.speed = speed;
        } else if (options && (arg == QStringLiteral("--mqtt") || arg.startsWith(QStringLiteral("--mqtt=")))) {
            QString host;
            quint16 port = 0;
            // host and port are stored only when ParseMqttAddress accepts the whole value.
            if (!TakeValue(args, i, QStringLiteral("--mqtt"), value) || value.isEmpty())
                cl.errors << QStringLiteral("Nach --mqtt fehlt der Broker (RECHNER[:PORT]).");
            else if (!ParseMqttAddress(value, host, port))
                cl.errors << QStringLiteral("--mqtt: „%1“ ist kein Broker der Form RECHNER[:PORT] (Port 1 bis 65535).")
                                 .arg(value);
            else {
                cl.mqttHost = host;
                cl.mqttPort = port;
            }
        } else if (options &&
                   (arg == QStringLiteral("--mqtt-topic") || arg.startsWith(QStringLiteral("--mqtt-topic=")))) {
            if (!TakeValue(args, i, QStringLiteral("--mqtt-topic"), value) || value.isEmpty())
                cl.errors << QStringLiteral("Nach --mqtt-topic fehlt das Basis-Topic.");
            else if (!ValidMqttTopic(value))
                cl.errors << QStringLiteral("--mqtt-topic: „%1“ taugt nicht als Basis-Topic (ohne + und #, nicht mit / "
                                            "am Anfang oder Ende).")
                                 .arg(value);
            else
                cl.mqttTopic = value;
        } else if (options && (arg == QStringLiteral("--remote") || arg.startsWith(QStringLiteral("--remote=")))) {
            QString host;
            quint16 port = 0;
            if (!TakeValue(args, i, QStringLiteral("--remote"), value) || value.isEmpty())
                cl.errors << QStringLiteral("Nach --remote fehlt der Port ([ADRESSE:]PORT).");
            else if (!ParseRemoteAddress(value, host, port))
                cl.errors << QStringLiteral("--remote: „%1“ ist nicht der Form [ADRESSE:]PORT (Port 1 bis 65535, "
                                            "Adresse als Zahlen).")
                                 .arg(value);
            else {
                cl.remoteHost = host;
                cl.remotePort = port;
            }
        } else if (options &&
                   (arg == QStringLiteral("--remote-pin") || arg.startsWith(QStringLiteral("--remote-pin=")))) {
            if (!TakeValue(args, i, QStringLiteral("--remote-pin"), value) || value.isEmpty())
                cl.errors << QStringLiteral("Nach --remote-pin fehlt die PIN (4 bis 12 Ziffern).");
            else if (!ValidRemotePin(value))
                cl.errors << QStringLiteral("--remote-pin: die PIN muss aus 4 bis 12 Ziffern bestehen.");
            else
                cl.remotePin = value;
        } else if (options && (arg == QStringLiteral("--clock") || arg.startsWith(QStringLiteral("--clock=")))) {
            std::string error;
            if (!TakeValue(args, i, QStringLiteral("--clock"), value) || value.isEmpty())
                cl.errors << QStringLiteral("Nach --clock fehlt die Modelluhr (intern, jmri://RECHNER, rocrail://RECHNER, "
                                            "mrclock oder mqtt://RECHNER/TOPIC).");
            else if (const auto source = ParseClockSource(value.toStdString(), error))
                cl.clock = *source;
            else
                cl.errors << QStringLiteral("--clock: %1").arg(QString::fromStdString(error));
        } else if (options && arg.startsWith(u'-') && arg.size() > 1) {
            cl.errors << QStringLiteral("Unbekannte Option „%1“ (siehe lumivo --help).").arg(arg);
        } else if (cl.file.isEmpty()) {
            // A lone "-" is one character long, so it skips the option branches and lands here as
            // a file name; the first such argument becomes the file.
            cl.file = arg;
        } else {
            // Every further file argument is reported and left unopened.
            cl.errors << QStringLiteral("Es kann nur eine Zeitplandatei geöffnet werden; „%1“ bleibt zu.").arg(arg);
        }
    }
    // Errors never stop parsing: every argument is examined, and the caller gets both the usable
    // options and all messages.
    return cl;
}

QString VersionText()
{
    // LUMIVO_VERSION must be a string-literal macro defined for the build, since QStringLiteral
    // needs a literal.
    return QStringLiteral("Lumivo %1 – Tag-und-Nacht-Beleuchtung für Modelleisenbahnen").arg(QStringLiteral(LUMIVO_VERSION));
}

QString CommandLineHelp()
{
    // The plugin search places are appended after the fixed text.
    return QStringLiteral(
        "Aufruf: lumivo [OPTIONEN] [DATEI.lumivo]\n"
        "\n"
        "Spielt einen Tag-und-Nacht-Ablauf auf der Modellbahn-Beleuchtung ab. Ohne Datei\n"
        "beginnt Lumivo mit dem Standard-Tagesablauf.\n"
        "\n"
        "  DATEI.lumivo      diese Zeitplandatei öffnen (verbindet und startet, wenn sie\n"
        "                    \"autostart\" verlangt)\n"
        "  --connect NAME    das Plugin mit diesem Namen verbinden (wie in der Auswahlliste)\n"
        "  --start           die Uhr starten\n"
        "  --time HH:MM      die Uhrzeit setzen\n"
        "  --speed N         die Zeit-Beschleunigung setzen (10 bis 10000)\n"
        "  --mqtt RECHNER[:PORT]\n"
        "                    mit diesem MQTT-Broker verbinden (Port 1883, wenn keiner\n"
        "                    angegeben ist); Benutzer, Passwort und TLS stehen in\n"
        "                    ~/.config/lumivo/mqtt.ini\n"
        "  --mqtt-topic BASIS\n"
        "                    das Basis-Topic für MQTT (Vorgabe: lumivo)\n"
        "  --remote [ADRESSE:]PORT\n"
        "                    Seite und API für die Fernbedienung vom Handy anbieten;\n"
        "                    nur mit PORT auf allen Netzwerkadressen (siehe docs/remote.md)\n"
        "  --remote-pin PIN  die PIN der Fernbedienung (4 bis 12 Ziffern); sonst gilt die\n"
        "                    einmal erzeugte aus ~/.config/lumivo/remote.ini\n"
        "  --clock QUELLE    der Modelluhr der Anlage folgen: intern (die eigene Uhr),\n"
        "                    jmri://RECHNER[:PORT], rocrail://RECHNER[:PORT],\n"
        "                    mrclock[:PORT] oder mqtt://RECHNER[:PORT]/TOPIC; Start, Stop,\n"
        "                    --start und --time gibt dann die Modelluhr vor\n"
        "  --headless        ohne Fenster abspielen (Anlagenrechner ohne Bildschirm);\n"
        "                    Meldungen gehen auf die Standardfehlerausgabe\n"
        "  --allow-working-folder-plugins\n"
        "                    ohne Fenster auch Plugins aus \"plugins\" unter einem fremden\n"
        "                    Arbeitsordner laden (mit Fenster fragt Lumivo einmal nach)\n"
        "  -h, --help        diese Hilfe zeigen\n"
        "  -v, --version     die Version zeigen\n"
        "\n"
        "Was sich nicht verwenden lässt, wird gemeldet; Lumivo startet mit dem Rest.\n"
        "Ohne Fenster (--headless) beendet sich Lumivo dagegen mit Status 1, wenn die\n"
        "Datei oder das Plugin nicht verwendet werden kann.\n"
        "\n") + QString::fromStdString(PluginPlacesHelpText());
}

// Steps run in a fixed order: the file first, so the speed, time, plugin and start given on the
// command line come after whatever loading the file does, then the snapshot. Only a failed file or
// plugin sets failed; parse errors are passed on without it.
TApplyResult ApplyToPlayer(const TCommandLine& cl, TPlayer& player,
                           const std::function<bool(const QString&, QString*)>& openFile)
{
    TApplyResult result;
    result.errors = cl.errors;
    if (!cl.file.isEmpty()) {
        QString error;
        // openFile reports through error, whose text is added as it is.
        if (!openFile(cl.file, &error)) {
            result.errors << error;
            result.failed = true;
        }
    }
    if (cl.speed) player.SetSpeed(*cl.speed);
    // While the player follows an outside clock, --time and --start are skipped with a line on
    // stderr; they are not added to errors, so they neither set failed nor appear in the error
    // box.
    if (cl.time && player.FollowingClock())
        std::fprintf(stderr, "lumivo: --time wird übergangen: %s\n", player.FollowingRefusal().c_str());
    else if (cl.time)
        player.SetTime(*cl.time);
    if (cl.connect) {
        // Only std::exception and its subclasses are caught; the message becomes an error and
        // failed is set.
        try {
            player.Connect(cl.connect->toStdString());
        } catch (const std::exception& e) {
            result.errors << QString::fromUtf8(e.what());
            result.failed = true;
        }
    }
    if (cl.start && player.FollowingClock())
        std::fprintf(stderr, "lumivo: --start wird übergangen: %s\n", player.FollowingRefusal().c_str());
    else if (cl.start)
        player.Start();
    // What the command line set is no change of the user's.
    player.TakeSnapshot();
    return result;
}

void ApplyCommandLine(const TCommandLine& cl, TPlayer& player, TScheduleFileMenu& files)
{
    // The menu's LoadFile does the opening.
    const TApplyResult result =
        ApplyToPlayer(cl, player, [&files](const QString& path, QString* error) { return files.LoadFile(path, error); });
    // The title is updated whether or not anything failed.
    files.UpdateTitle();
    // Each message goes to stderr as its own prefixed line in the local 8-bit encoding; the box,
    // shown only when stderr is not a terminal, holds all of them separated by blank lines.
    if (result.errors.isEmpty()) return;
    for (const QString& error : result.errors) std::fprintf(stderr, "lumivo: %s\n", error.toLocal8Bit().constData());
    // Started from a terminal, the lines there are the report; a box as well would say it twice.
    if (!isatty(STDERR_FILENO)) files.ShowError(result.errors.join(QStringLiteral("\n\n")));
}

}  // namespace lumivo
