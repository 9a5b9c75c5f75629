#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (scripts/sanitized-build.sh: into build-asan/,
# incremental, the tree the sanitizer pass uses too) and runs each, one per core at a time, for
# MQ_FUZZ_SECONDS (default 20) over its seed corpus fuzz/corpus/<name>/, which also holds the
# inputs of faults found earlier. A crash, a sanitizer report, a time-out or a failed property
# fails the run; the input is saved in build-asan/findings/<name>/. Once the fault is mended,
# copy that input into fuzz/corpus/<name>/ as a regression case.
# Without clang there is nothing to build: it says so and succeeds.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${MQ_SANITIZE_BUILD_DIR:-$root/build-asan}
seconds=${MQ_FUZZ_SECONDS:-20}

if ! command -v clang++ >/dev/null 2>&1; then
    echo "fuzz: clang++ not found, fuzz targets skipped"
    exit 0
fi

MQ_SANITIZE_BUILD_DIR=$build MQ_BUILD_TARGET=mq_fuzzers "$root/scripts/sanitized-build.sh"

export ASAN_OPTIONS="detect_leaks=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
jobs=${MQ_JOBS:-$(nproc)}
names=()
mkdir -p "$build/logs"
# The targets run side by side, one per core; each gets its full time.
for binary in "$build"/fuzz/fuzz_*; do
    [ -f "$binary" ] && [ -x "$binary" ] || continue
    name=$(basename "$binary")
    name=${name#fuzz_}
    seeds=$root/fuzz/corpus/$name
    # New inputs go to the first folder: the build's own, never the repository's corpus.
    work=$build/corpus/$name
    findings=$build/findings/$name
    mkdir -p "$work" "$findings" "$seeds"
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
    # Standard output closed: the log lines of the code under test would drown the report.
    (
        status=0
        "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 -close_fd_mask=1 \
            -artifact_prefix="$findings/" "$work" "$seeds" >"$build/logs/$name.log" 2>&1 || status=$?
        echo "$status" >"$build/logs/$name.status"
    ) &
    names+=("$name")
done
wait

passed=0
failed=0
for name in "${names[@]}"; do
    log=$build/logs/$name.log
    if [ "$(cat "$build/logs/$name.status")" = 0 ]; then
        echo "fuzz: $name: $(grep -Eo 'Done [0-9]+ runs in [0-9]+ second.*' "$log" | tail -n 1)"
        passed=$((passed + 1))
    else
        echo "fuzz: $name FAILED; the input is in $build/findings/$name/ (log: $log)" >&2
        tail -n 40 "$log" >&2
        failed=$((failed + 1))
    fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
