#!/usr/bin/env bash
# Configures (once) and builds, incrementally, the tree that both the fuzz targets and the
# sanitizer pass use (default build-asan/): clang with AddressSanitizer, UndefinedBehaviorSanitizer
# and libFuzzer's coverage instrumentation, at -O1 as the sanitizers' documentation advises.
# One tree for both, so nothing is compiled twice. Builds only $MQ_BUILD_TARGET when that is set.
#
# LeakSanitizer stays off when it runs (ASAN_OPTIONS in fuzz.sh and sanitize.sh): what it
# reports here is memory that Qt, fontconfig and GLib keep until exit, not leaks of ours.
# -fsanitize=function is left out: clang 14 cannot emit it for coroutines.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# -fno-pch-timestamp: a precompiled header from the compiler cache is valid in a fresh clone.
sanitizers="-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize=function -fno-sanitize-recover=all -Xclang -fno-pch-timestamp"
MQ_OPTIMIZE=${MQ_OPTIMIZE:--O1} MQ_BUILD_DIR=${MQ_SANITIZE_BUILD_DIR:-$root/build-asan} "$root/scripts/build.sh" \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    "-DCMAKE_C_FLAGS=$sanitizers -fno-omit-frame-pointer" "-DCMAKE_CXX_FLAGS=$sanitizers -fno-omit-frame-pointer" \
    -DMQ_BUILD_BENCH=OFF -DMQ_BUILD_FUZZ=ON
