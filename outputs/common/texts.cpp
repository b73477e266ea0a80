// SPDX-License-Identifier: GPL-3.0-or-later
#include "outputs/common/texts.h"

#include <cerrno>
#include <cstring>

namespace lumivo::output {

std::string ErrnoText(int err)
{
    switch (err) {
    case ENOENT: return "Datei oder Gerät nicht gefunden";
    case ENODEV:
    case ENXIO: return "Gerät nicht vorhanden";
    case EACCES:
    case EPERM: return "Zugriff verweigert";
    case EBUSY: return "Gerät wird bereits benutzt";
    case EIO: return "Ein-/Ausgabefehler (Gerät getrennt?)";
    case EAGAIN: return "Gerät nimmt zurzeit keine Daten an";
    case ENETUNREACH: return "Netzwerk nicht erreichbar";
    case EHOSTUNREACH: return "Ziel nicht erreichbar";
    case ECONNREFUSED: return "Verbindung abgelehnt";
    case EADDRNOTAVAIL: return "Adresse nicht verfügbar";
    case ENOTTY: return "Kein serielles Gerät";
    case ENOSPC: return "Kein Speicherplatz mehr";
    case EROFS: return "Dateisystem ist schreibgeschützt";
    default: {
        const char* text = strerrordesc_np(err);
        return text ? text : "Fehler " + std::to_string(err);
    }
    }
}

}  // namespace lumivo::output
