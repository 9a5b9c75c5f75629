#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer (scripts/sanitized-build.sh:
# clang, into build-asan/, incremental, the tree the fuzz targets use too) and runs test labels
# under it: "unit|gui" by default; each desktop test brings its own headless desktop. A sanitizer
# report from any process, a test or a program it started, fails the run; the reports are
# printed at the end. LeakSanitizer is off (see sanitized-build.sh); the other checks are fatal.
# Usage: scripts/sanitize.sh [ctest label regex]   (for example: scripts/sanitize.sh 'unit|gui|desktop')
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${MQ_SANITIZE_BUILD_DIR:-$root/build-asan}
labels=${1:-unit|gui}
"$root/scripts/deps.sh" run build test

MQ_SANITIZE_BUILD_DIR=$build "$root/scripts/sanitized-build.sh"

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
