#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer into its own folder
# (default build-asan/, incremental) and runs test labels under it: "unit|gui" by default
# (each desktop test brings its own headless desktop). A sanitizer report from any process,
# a test or a program it started, fails the run; the reports are printed at the end.
# Usage: scripts/sanitize.sh [ctest label regex]   (for example: scripts/sanitize.sh 'unit|gui|desktop')
#
# LeakSanitizer is off: what it reports here is memory that Qt, fontconfig and GLib keep
# until exit, not leaks of ours; the other checks stay fatal.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${MQ_SANITIZE_BUILD_DIR:-$root/build-asan}
labels=${1:-unit|gui}
"$root/scripts/deps.sh" run build test

sanitizers="-fsanitize=address,undefined -fsanitize=float-cast-overflow -fno-sanitize-recover=all"
# GCC's bounds warnings misread Qt's shared empty array once the sanitizers instrument the
# code; they stay warnings here and errors in the normal build. -O1, as the sanitizers' own
# documentation advises: every check stays, and the compile takes a good deal less time.
MQ_OPTIMIZE=${MQ_OPTIMIZE:--O1} MQ_BUILD_DIR=$build "$root/scripts/build.sh" \
    "-DCMAKE_CXX_FLAGS=$sanitizers -fno-omit-frame-pointer -Wno-error=array-bounds" \
    "-DCMAKE_C_FLAGS=$sanitizers -fno-omit-frame-pointer" \
    "-DCMAKE_EXE_LINKER_FLAGS=$sanitizers" -DMQ_BUILD_BENCH=OFF

reports=$build/sanitizer-reports
rm -rf "$reports"
mkdir -p "$reports"
export ASAN_OPTIONS="detect_leaks=0:log_path=$reports/asan:log_exe_name=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$reports/ubsan:log_exe_name=1"

status=0
(cd "$build" && ctest --output-on-failure -j "${MQ_JOBS:-$(nproc)}" -L "$labels") || status=$?

if compgen -G "$reports/*" >/dev/null; then
    for report in "$reports"/*; do
        echo "=== sanitizer report: $(basename "$report")"
        cat "$report"
    done
    echo "sanitize.sh: sanitizer reports found (above)" >&2
    exit 1
fi
exit $status
