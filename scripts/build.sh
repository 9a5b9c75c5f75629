#!/usr/bin/env bash
# Configures (once) and builds incrementally into $MQ_BUILD_DIR (default: build/); only the
# target $MQ_BUILD_TARGET when that is set. Arguments go to cmake when it configures.
# The build type's flags are "-O2 -g" unless MQ_OPTIMIZE or MQ_DEBUG_INFO say otherwise when it
# configures (CI builds with line tables only, -g1: a fraction of the compile and link time).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${MQ_BUILD_DIR:-$root/build}
jobs=${MQ_JOBS:-$(nproc)}

# The on-device engine is built once into a cache outside the clone; later runs reuse it.
whisper_prefix=$("$root/scripts/whisper.sh")

configured_prefix=""
if [ -f "$build/CMakeCache.txt" ]; then
    configured_prefix=$(sed -n 's/^MQ_WHISPER_PREFIX:[A-Z]*=//p' "$build/CMakeCache.txt")
fi
if [ ! -f "$build/build.ninja" ] || [ "$configured_prefix" != "$whisper_prefix" ]; then
    flags="${MQ_OPTIMIZE:--O2} ${MQ_DEBUG_INFO:--g} -DNDEBUG"
    # Compiler results are cached outside the clone as well (ccache): a fresh clone at the same
    # path, as CI makes one, compiles only what changed. The sloppiness is what ccache needs to
    # cache work that uses precompiled headers.
    launcher=()
    if command -v ccache >/dev/null 2>&1; then
        cache=${MQ_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/murmelquill}
        ccache="env;CCACHE_DIR=$cache/ccache;CCACHE_MAXSIZE=8G"
        ccache+=";CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime;ccache"
        launcher=("-DCMAKE_C_COMPILER_LAUNCHER=$ccache" "-DCMAKE_CXX_COMPILER_LAUNCHER=$ccache")
    fi
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        "-DCMAKE_C_FLAGS_RELWITHDEBINFO=$flags" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$flags" \
        -DMQ_WHISPER_PREFIX="$whisper_prefix" "${launcher[@]}" "$@"
fi
# Re-glob first; a Q_OBJECT header that a re-glob added is otherwise never handed to moc in an
# existing build tree (the autogen step only knows the headers of its last run).
ninja -C "$build" build.ninja >/dev/null
for info in "$build"/src/CMakeFiles/*_autogen.dir/AutogenInfo.json; do
    [ -e "$info" ] || continue
    stamp=$build/src/$(basename "$(dirname "$info")" .dir)/timestamp
    if [ -e "$stamp" ] && [ "$info" -nt "$stamp" ]; then rm -f "$stamp"; fi
done
cmake --build "$build" -j "$jobs" ${MQ_BUILD_TARGET:+--target "$MQ_BUILD_TARGET"}
