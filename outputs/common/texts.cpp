// SPDX-License-Identifier: GPL-3.0-or-later
#include "outputs/common/texts.h"

#include "support/systemtext.h"

#include <cerrno>
#include <cstring>

namespace lumivo::output {

namespace {

// Wording for devices and networks where it says more than the general text.
const char* DeviceReason(int err)
{
    // Returns nullptr for every other code, so ErrnoText falls back to SystemErrorText.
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
    default: return nullptr;
    }
}

}  // namespace

std::string ErrnoText(int err)
{
    const char* reason = DeviceReason(err);
    if (!reason)
        return SystemErrorText(err);
    // Adds the symbolic name where glibc knows it; for example, EBUSY gives "Gerät wird bereits
    // benutzt (EBUSY)". Without a name, only the reason is returned.
    const char* name = strerrorname_np(err);
    return name ? std::string(reason) + " (" + name + ")" : std::string(reason);
}

}  // namespace lumivo::output
