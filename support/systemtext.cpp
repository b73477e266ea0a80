// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/systemtext.h"

#include <cerrno>
#include <cstring>

namespace lumivo {
namespace {

// Gives German wording for common errno values and null for the rest, which makes SystemErrorText
// fall back to the system's own description.
const char* GermanReason(int error)
{
    switch (error) {
    case ENOENT: return "Datei oder Ordner nicht gefunden";
    case ENOTDIR: return "Ein Teil des Pfads ist kein Ordner";
    case EISDIR: return "Ist ein Ordner";
    // Both permission errors share one wording; the errno name that SystemErrorText appends still
    // tells them apart.
    case EACCES:
    case EPERM: return "Zugriff verweigert";
    case EEXIST: return "Datei ist bereits vorhanden";
    case ENOSPC: return "Kein Speicherplatz mehr auf dem Datenträger";
    case EDQUOT: return "Speicherkontingent überschritten";
    case EROFS: return "Dateisystem ist schreibgeschützt";
    case EIO: return "Ein-/Ausgabefehler";
    case EXDEV: return "Verschieben über Dateisystemgrenzen nicht möglich";
    case ENAMETOOLONG: return "Dateiname zu lang";
    case ELOOP: return "Zu viele symbolische Verknüpfungen";
    case EMFILE:
    case ENFILE: return "Zu viele offene Dateien";
    case EBUSY: return "Gerät oder Datei wird bereits benutzt";
    case ENODEV:
    case ENXIO: return "Gerät nicht vorhanden";
    case EAGAIN: return "Zurzeit nicht verfügbar";
    case EINTR: return "Durch ein Signal unterbrochen";
    case EINVAL: return "Ungültiges Argument";
    case ENOMEM: return "Nicht genügend Speicher";
    case ETXTBSY: return "Programmdatei wird gerade benutzt";
    case EFBIG: return "Datei zu groß";
    case ENETUNREACH: return "Netzwerk nicht erreichbar";
    case EHOSTUNREACH: return "Ziel nicht erreichbar";
    case ECONNREFUSED: return "Verbindung abgelehnt";
    case ECONNRESET: return "Verbindung von der Gegenseite zurückgesetzt";
    case EADDRINUSE: return "Adresse wird bereits benutzt";
    case EADDRNOTAVAIL: return "Adresse nicht verfügbar";
    case ENOTTY: return "Kein serielles Gerät";
    case ETIMEDOUT: return "Zeitüberschreitung";
    case EPIPE: return "Gegenseite hat die Verbindung geschlossen";
    default: return nullptr;
    }
}

}  // namespace

std::string SystemErrorText(int error)
{
    // strerrorname_np and strerrordesc_np are glibc functions that return null for a value they do
    // not know.
    const char* name = strerrorname_np(error);
    const char* german = GermanReason(error);
    std::string text;
    if (german) {
        text = german;
    } else {
        const char* system = strerrordesc_np(error);
        // With neither a German nor a system text, only the number is shown.
        text = system ? system : "Fehler " + std::to_string(error);
    }
    // The name in brackets follows the text only when it is known: EISDIR gives "Ist ein Ordner
    // (EISDIR)", while an unknown 9999 gives plain "Fehler 9999".
    return name ? text + " (" + name + ")" : text;
}

}  // namespace lumivo
