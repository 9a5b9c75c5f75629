#!/usr/bin/env bash
# Installs the Debian 12 packages Murmelquill needs, only those missing.
# Usage: scripts/deps.sh [run] [build] [test]   (default: run build)
set -euo pipefail

run_packages=(qt6-qpa-plugins libqt6widgets6 libqt6network6 libqt6websockets6 libqt6dbus6 libqcoro6core0
    libqt6keychain1 libpulse0 libxi6 libxtst6 libatspi2.0-0 gnome-keyring at-spi2-core libxcb-res0)
build_packages=(cmake ninja-build g++ lld ccache pkg-config git ca-certificates
    qt6-base-dev qt6-base-dev-tools qt6-websockets-dev qcoro-qt6-dev qtkeychain-qt6-dev
    libpulse-dev libxi-dev libxtst-dev libx11-dev libxcb1-dev libxcb-res0-dev libatspi2.0-dev libglib2.0-dev)
# pipewire* serve the second desktop pass (MQ_SOUND_SERVER=pipewire) beside pulseaudio; never
# pipewire-alsa, which conflicts with pulseaudio and would remove it.
test_packages=(clang-format clang libclang-rt-14-dev libomp-dev libglib2.0-bin xvfb x11-utils x11-xkb-utils xdotool xclip openbox trayer xterm rxvt-unicode stterm qterminal sakura alacritty konsole parcellite python3-gi gir1.2-gtk-3.0 dbus dbus-x11 at-spi2-core gnome-keyring
    pulseaudio pulseaudio-utils pipewire pipewire-pulse wireplumber espeak-ng sox imagemagick procps
    fonts-dejavu-core fonts-noto-cjk fonts-noto-color-emoji adwaita-icon-theme qt6-gtk-platformtheme)

wanted=()
[ $# -eq 0 ] && set -- run build
for group in "$@"; do
    case $group in
    run) wanted+=("${run_packages[@]}") ;;
    build) wanted+=("${build_packages[@]}") ;;
    test) wanted+=("${test_packages[@]}") ;;
    *) echo "deps.sh: unknown group $group" >&2; exit 2 ;;
    esac
done
# npm fetches the on-device engine's source; any Node.js 18+ will do, Debian's if none.
command -v npm >/dev/null 2>&1 || wanted+=(nodejs npm)

missing=()
for package in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "deps.sh: installing ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
