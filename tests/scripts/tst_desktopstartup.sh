#!/usr/bin/env bash
# The headless desktop (scripts/on-desktop.sh) comes up when a daemon is slow to answer and when
# Xvfb loses its display to another server starting at the same moment; when a daemon dies or
# never answers, it gives up and says why instead of waiting out its bound. The daemons are the
# real ones, started through small wrappers that delay or replace them.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
export MQ_SOUND_SERVER=pulseaudio
failures=0

# A wrapper named PROGRAM that runs BODY (bash), then, unless BODY exits, the real program.
shim() { # DIR PROGRAM BODY
    local real
    real=$(command -v "$2")
    printf '#!/usr/bin/env bash\n%s\nexec %q "$@"\n' "$3" "$real" >"$1/$2"
    chmod +x "$1/$2"
}

# NAME EXPECTED(up|down) MIN_SECONDS MAX_SECONDS MESSAGE [WAIT] -- shims as PROGRAM BODY pairs
check() {
    local name=$1 expected=$2 min=$3 max=$4 message=$5 wait=$6
    shift 6
    local dir err start took status
    dir=$(mktemp -d)
    while [ $# -gt 0 ]; do
        shim "$dir" "$1" "${2//@DIR@/$dir}"
        shift 2
    done
    err=$dir/stderr
    start=$SECONDS
    PATH=$dir:$PATH MQ_DESKTOP_WAIT=$wait "$root/scripts/on-desktop.sh" true 2>"$err"
    status=$?
    took=$((SECONDS - start))
    local verdict=ok
    if { [ "$expected" = up ] && [ $status -ne 0 ]; } || { [ "$expected" = down ] && [ $status -eq 0 ]; }; then
        verdict="exit status $status, expected the desktop $expected"
    elif [ "$took" -lt "$min" ] || [ "$took" -gt "$max" ]; then
        verdict="took ${took} s, expected ${min}..${max} s"
    elif [ -n "$message" ] && ! grep -qF -- "$message" "$err"; then
        verdict="no \"$message\" in what it said"
    fi
    if [ "$verdict" = ok ]; then
        echo "PASS   : $name (${took} s)"
    else
        echo "FAIL!  : $name: $verdict"
        sed 's/^/    /' "$err"
        failures=$((failures + 1))
    fi
    rm -rf "$dir"
}

check "a display server that answers after 20 s" up 20 300 "" 60 \
    Xvfb 'sleep 20'
check "a display server that loses its display is started again" up 0 300 "trying again" 60 \
    Xvfb '[ -e @DIR@/lost ] || { touch @DIR@/lost; echo "Fatal server error: Server is already active for display 0" >&2; exit 1; }'
check "a keyring that dies is named at once" down 0 30 "gnome-keyring-daemon exited before it was ready" 60 \
    gnome-keyring-daemon 'exit 1'
check "a sound server that dies is named at once" down 0 30 "pulseaudio exited before it was ready" 60 \
    pulseaudio 'echo "no sound today" >&2; exit 1'
check "a window manager that never answers is given up on after the bound" down 4 30 "gave up after 4 s waiting for: _mq_window_manager_runs" 4 \
    openbox 'exec sleep 600'

[ $failures -eq 0 ] || { echo "$failures failed"; exit 1; }
echo "all passed"
