#!/usr/bin/env bash
# Runs one command on a headless desktop of its own (scripts/desktop.sh) and always takes that
# desktop down afterwards; exits with the command's exit code. CTest starts every desktop test
# through it, so desktop tests run side by side without sharing a screen, a bus, a keyring or
# a sound server. MQ_SOUND_SERVER=pipewire is honoured as by desktop_up.
#
#   scripts/on-desktop.sh build/tests/tst_dictation [test arguments]
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# shellcheck source=scripts/desktop.sh
source "$root/scripts/desktop.sh"
# Never the desktop of a caller that exported its folder: a fresh one in a folder of its own.
MQ_DESKTOP_DIR=""
trap desktop_down EXIT
if ! desktop_up >/dev/null; then
    echo "on-desktop: the headless desktop did not come up; its logs follow" >&2
    tail -n 20 "$MQ_DESKTOP_DIR"/logs/*.log >&2
    exit 1
fi
"$@"
