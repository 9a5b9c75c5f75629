#!/usr/bin/env bash
# Configures (once) and builds incrementally into $MQ_BUILD_DIR (default: build/).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${MQ_BUILD_DIR:-$root/build}
jobs=${MQ_JOBS:-$(nproc)}

if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
fi
cmake --build "$build" -j "$jobs"
