# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package, made by CPack from the install rules: ./build.sh package, or
#   cpack --config <build>/CPackConfig.cmake -B <build>/package
# The program finds its plug-ins relative to its own folder, so the build's prefix does not matter:
# the package installs below /usr.

set(LUMIVO_MAINTAINER "The Lumivo developers <kontakt@lumivo.invalid>" CACHE STRING
    "Maintainer field of the Debian package")
set(LUMIVO_HOMEPAGE "https://lumivo.invalid/" CACHE STRING "Homepage field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lumivo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Lumivo developers")
set(CPACK_PACKAGE_CONTACT ${LUMIVO_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
# Debian ships stripped programs; the debug information stays in the build folder.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${LUMIVO_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${LUMIVO_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Run-time libraries as dpkg-shlibdeps finds them in the program and in every plug-in.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The OLA plug-in talks to a running olad; everything else works without it.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "ola")
# Qt's own dialogs and buttons in German ("Abbrechen", the file dialog) come from Qt's translations;
# without them they are English. Recommended, so apt installs them by default, yet a minimal
# system may leave them out.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
# Owner root and the usual modes whatever the builder's umask was.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "day-and-night lighting for a model railway through DMX512")
set(CPACK_PACKAGE_DESCRIPTION
"Lumivo plays an accelerated day on a model railway. A schedule holds the
lighting events, each with a start time, a colour and a fade-in time; a
simulated clock runs through the day and fades the lamps from colour to
colour.

The values go to a DMX512 interface through an output plug-in. Included:
Art-Net, sACN (E1.31), OLA (needs a running olad), Enttec DMX USB Pro, and a
monitor window for trying it out without hardware. The header for writing
further plug-ins comes with a pkg-config file.

The user interface is German.")

include(CPack)
