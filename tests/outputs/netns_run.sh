#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a test in a network namespace of its own in which only lo is up, so whatever it sends or starts
# reaches nothing but loopback. As root "unshare -n"; otherwise a user namespace ("unshare -rn") when the
# system allows it; else the test is skipped with exit code 77.
if [ "$LUMIVO_OUTPUTS_NETNS" != 1 ]; then
    export LUMIVO_OUTPUTS_NETNS=1
    if [ "$(id -u)" = 0 ] && unshare -n true 2>/dev/null; then
        exec unshare -n "$0" "$@"
    fi
    if unshare -rn true 2>/dev/null; then
        exec unshare -rn "$0" "$@"
    fi
    echo "SKIPPED: no network namespace available (needs root or unprivileged user namespaces): $*"
    exit 77
fi
# LUMIVO_OUTPUTS_LO=down keeps lo down: 127.0.0.1 then has no route, like a target behind a switched-off
# Wi-Fi.
if [ "$LUMIVO_OUTPUTS_LO" = down ]; then
    exec "$@"
fi
if ! ip link set lo up; then
    echo "SKIPPED: cannot bring lo up in the network namespace"
    exit 77
fi
exec "$@"
