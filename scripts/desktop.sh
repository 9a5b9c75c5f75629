# shellcheck shell=bash
# The headless desktop the tests run on: Xvfb with openbox and a tray host, a private
# session bus with AT-SPI switched on, an unlocked gnome-keyring, and PulseAudio with a
# speaker sink and a real-time virtual microphone. Everything lives in a private HOME and
# runtime folder, every daemon is a child of this shell, and desktop_down stops exactly
# those PIDs, newest first.
#
#   source scripts/desktop.sh; trap desktop_down EXIT; desktop_up
#
# Speak into the microphone:   paplay --device=mq_mic_feed --latency-msec=20 speech.wav
# Play as an application:      paplay --device=mq_speakers --latency-msec=20 --client-name=Alpha \
#                                  --property=application.id=mq.alpha tone.wav
# A second output (headphones) takes streams moved with pactl move-sink-input.
# After desktop_up: MQ_DESKTOP_DIR, DISPLAY, DBUS_SESSION_BUS_ADDRESS, PULSE_SERVER, MQ_PULSE_PID, HOME, XDG_*.
#
# MQ_SOUND_SERVER=pipewire serves the same devices from PipeWire's PulseAudio service (pipewire,
# wireplumber, pipewire-pulse) instead of PulseAudio; MQ_PULSE_PID is then pipewire-pulse.

MQ_DESKTOP_PIDS=()
MQ_DESKTOP_DIR=${MQ_DESKTOP_DIR:-}

# How long one daemon may take to come up, in seconds. Generous: on a loaded two-core machine,
# with several desktops starting at once, 10 s was not always enough.
MQ_DESKTOP_WAIT=${MQ_DESKTOP_WAIT:-60}

# Waits until CMD succeeds, for up to MQ_DESKTOP_WAIT seconds; gives up at once when the daemon
# started last has exited, since nothing will answer then, and says why.
_mq_retry() { # CMD...
    local deadline=$((SECONDS + MQ_DESKTOP_WAIT))
    while :; do
        "$@" >/dev/null 2>&1 && return 0
        if [ -n "${_mq_last_pid:-}" ] && ! kill -0 "$_mq_last_pid" 2>/dev/null; then
            echo "desktop: $_mq_last_name exited before it was ready (waiting for: $*)" >&2
            return 1
        fi
        if [ "$SECONDS" -ge "$deadline" ]; then
            echo "desktop: gave up after ${MQ_DESKTOP_WAIT} s waiting for: $*" >&2
            return 1
        fi
        sleep 0.1
    done
}

_mq_start() { # NAME CMD...
    local name=$1
    shift
    "$@" >"$MQ_DESKTOP_DIR/logs/$name.log" 2>&1 &
    MQ_DESKTOP_PIDS+=("$!")
    _mq_last_pid=$! _mq_last_name=$name
}

# Xvfb on a free display number (several desktops may run side by side). It picks the number
# itself; one that loses a display to another server starting at the same moment exits, and a
# new one tries the next free number.
_mq_xvfb_up() {
    local fd_file=$MQ_DESKTOP_DIR/display log=$MQ_DESKTOP_DIR/logs/xvfb.log attempt
    for attempt in 1 2 3 4 5; do
        rm -f "$fd_file"
        Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$fd_file" >>"$log" 2>&1 &
        _mq_last_pid=$! _mq_last_name=Xvfb
        if _mq_retry test -s "$fd_file"; then
            MQ_DESKTOP_PIDS+=("$_mq_last_pid")
            export DISPLAY=:$(head -n1 "$fd_file")
            return 0
        fi
        if kill -0 "$_mq_last_pid" 2>/dev/null; then # alive but never ready: no use trying again
            kill -KILL "$_mq_last_pid" 2>/dev/null
            wait "$_mq_last_pid" 2>/dev/null
            return 1
        fi
        wait "$_mq_last_pid" 2>/dev/null
        echo "desktop: Xvfb exited (attempt $attempt: $(tail -n1 "$log")); trying again" >&2
    done
    return 1
}

_mq_bus_name_owned() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
        "string:$1" | grep -q 'boolean true'
}

_mq_source_flows() { # a few bytes arrive from the source within 150 ms (PipeWire: _mq_pipewire_up)
    [ "$(timeout "${_mq_flow_wait:-0.15}" parec --device="$1" --latency-msec=10 --raw 2>/dev/null | head -c 64 | wc -c)" = 64 ]
}

_mq_window_manager_runs() { # xprop succeeds without one, saying "no such atom"
    xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'
}

_mq_defaults_are() { # SINK SOURCE
    [ "$(pactl get-default-sink)" = "$1" ] && [ "$(pactl get-default-source)" = "$2" ]
}

# PipeWire with its PulseAudio service, headless and without systemd, in the private runtime
# folder; the modules of the PulseAudio configuration FILE are loaded into it with pactl.
_mq_pipewire_up() { # FILE
    export PIPEWIRE_RUNTIME_DIR=$XDG_RUNTIME_DIR
    unset PIPEWIRE_REMOTE
    _mq_start pipewire pipewire
    _mq_retry test -S "$XDG_RUNTIME_DIR/pipewire-0" || return 1
    _mq_start wireplumber wireplumber
    _mq_start pipewire-pulse pipewire-pulse
    _mq_retry pactl info || return 1
    local command module arguments sink='' source=''
    while read -r command module arguments; do
        case $command in
        load-module)
            # shellcheck disable=SC2086 # one word per module argument
            [ "$module" = module-native-protocol-unix ] || pactl load-module "$module" $arguments >/dev/null || return 1
            ;;
        set-default-sink) sink=$module ;;
        set-default-source) source=$module ;;
        esac
    done <"$1"
    pactl set-default-sink "$sink" && pactl set-default-source "$source" || return 1
    # WirePlumber takes the new defaults over a moment later.
    _mq_retry _mq_defaults_are "$sink" "$source" || return 1
    # A new stream can take longer to deliver than on PulseAudio (on a loaded machine up to about
    # a second): the test that data flows gives it that time.
    _mq_flow_wait=2
}

desktop_up() {
    MQ_DESKTOP_OWN_DIR=0
    if [ -z "$MQ_DESKTOP_DIR" ]; then
        MQ_DESKTOP_DIR=$(mktemp -d -t mq-desktop.XXXXXX)
        MQ_DESKTOP_OWN_DIR=1
    fi
    export MQ_DESKTOP_DIR
    local d=$MQ_DESKTOP_DIR
    mkdir -p "$d/home/.config" "$d/home/.local/share" "$d/home/.local/state" "$d/home/.cache" "$d/run" "$d/logs"
    chmod 700 "$d/run"
    export HOME=$d/home XDG_RUNTIME_DIR=$d/run XDG_CONFIG_HOME=$d/home/.config \
        XDG_DATA_HOME=$d/home/.local/share XDG_STATE_HOME=$d/home/.local/state XDG_CACHE_HOME=$d/home/.cache

    _mq_xvfb_up || return 1
    _mq_retry xdpyinfo || return 1

    # Session bus before anything that talks D-Bus; never let libdbus autolaunch one.
    export DBUS_SESSION_BUS_ADDRESS=unix:path=$XDG_RUNTIME_DIR/bus
    _mq_start dbus dbus-daemon --session --nofork --nopidfile --address="$DBUS_SESSION_BUS_ADDRESS"
    _mq_retry dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.GetId || return 1

    # Window manager (focus behaves as on a desktop) and a tray host for the status icon.
    _mq_start openbox openbox --sm-disable
    _mq_retry _mq_window_manager_runs || return 1
    _mq_start trayer trayer --edge top --align right --widthtype pixel --width 200 --heighttype pixel --height 24

    # AT-SPI: enabled before any Qt application starts (Qt reads it once at start-up).
    _mq_start at-spi-bus /usr/libexec/at-spi-bus-launcher --launch-immediately
    _mq_retry dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress || return 1
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
        string:org.a11y.Status string:IsEnabled variant:boolean:true >/dev/null
    export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1

    # Secret Service with an unlocked login keyring (password on stdin, no trailing newline);
    # any other start brings up a locked keyring whose writes hang on a prompt.
    printf '%s' "${MQ_KEYRING_PASSWORD:-mq-test-keyring}" >"$d/keyring.pw"
    gnome-keyring-daemon --foreground --unlock --components=secrets <"$d/keyring.pw" >"$d/logs/keyring.log" 2>&1 &
    MQ_DESKTOP_PIDS+=("$!")
    _mq_last_pid=$! _mq_last_name=gnome-keyring-daemon
    _mq_retry _mq_bus_name_owned org.freedesktop.secrets || return 1
    rm -f "$d/keyring.pw"

    # PulseAudio with only our modules: speakers, headphones, and a microphone fed in real time.
    export PULSE_RUNTIME_PATH=$XDG_RUNTIME_DIR/pulse PULSE_SERVER=unix:$XDG_RUNTIME_DIR/pulse/native
    mkdir -p "$PULSE_RUNTIME_PATH"
    cat >"$d/pulse.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$XDG_RUNTIME_DIR/pulse/native
load-module module-null-sink sink_name=mq_speakers rate=48000 channels=2 sink_properties=device.description=Speakers
load-module module-null-sink sink_name=mq_headphones rate=44100 channels=2 sink_properties=device.description=Headphones
load-module module-null-sink sink_name=mq_mic_feed rate=16000 channels=1 sink_properties=device.description=Mic_Feed
load-module module-remap-source source_name=mq_mic master=mq_mic_feed.monitor rate=16000 channels=1 channel_map=mono source_properties=device.description=Microphone
set-default-sink mq_speakers
set-default-source mq_mic
PA
    if [ "${MQ_SOUND_SERVER:-pulseaudio}" = pipewire ]; then
        _mq_pipewire_up "$d/pulse.pa" || return 1
    else
        unset _mq_flow_wait
        _mq_start pulseaudio pulseaudio -n -F "$d/pulse.pa" --daemonize=no --exit-idle-time=-1 --disallow-exit \
            --use-pid-file=no --log-target=stderr --log-level=notice
    fi
    # Tests freeze it (SIGSTOP) to play a sound server that hangs, and always thaw it again.
    export MQ_PULSE_PID=${MQ_DESKTOP_PIDS[-1]}
    _mq_retry pactl info || return 1
    # Idle null sinks run at 2 s latency; low-latency readers keep them at 20 ms so a new
    # capture gets data at once.
    _mq_start keep-speakers parec --device=mq_speakers.monitor --latency-msec=20 --client-name=mq-keepalive --raw /dev/null
    _mq_start keep-headphones parec --device=mq_headphones.monitor --latency-msec=20 --client-name=mq-keepalive --raw /dev/null
    _mq_start keep-mic parec --device=mq_mic_feed.monitor --latency-msec=20 --client-name=mq-keepalive --raw /dev/null
    _mq_retry _mq_source_flows mq_speakers.monitor || return 1
    _mq_retry _mq_source_flows mq_headphones.monitor || return 1
    _mq_retry _mq_source_flows mq_mic_feed.monitor || return 1
    echo "desktop: up in $d (DISPLAY=$DISPLAY)"
}

desktop_down() {
    local i pid _
    for ((i = ${#MQ_DESKTOP_PIDS[@]} - 1; i >= 0; i--)); do
        pid=${MQ_DESKTOP_PIDS[i]}
        kill -TERM "$pid" 2>/dev/null || continue
        for _ in $(seq 1 30); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -0 "$pid" 2>/dev/null && kill -KILL "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null || true
    done
    MQ_DESKTOP_PIDS=()
    if [ "${MQ_DESKTOP_OWN_DIR:-0}" = 1 ] && [ -z "${MQ_KEEP_DESKTOP_DIR:-}" ]; then
        rm -rf "$MQ_DESKTOP_DIR"
    fi
    echo "desktop: down"
}
