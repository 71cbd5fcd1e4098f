#!/bin/bash
# Builds the libFuzzer targets with clang (ASan + UBSan, no recovery) and runs one of them.
#   scripts/fuzz.sh TARGET [SECONDS]     e.g. scripts/fuzz.sh script_text 600
# TARGET names tests/fuzz/fuzz_TARGET.cpp; its seed corpus is tests/fuzz/corpus/TARGET/ (when
# present). New inputs go to the build folder's corpus, crashes to its artifacts folder: minimise
# a finding with -minimize_crash=1 and add it to the seed corpus with its fix.
set -euo pipefail

target=${1:?usage: scripts/fuzz.sh TARGET [SECONDS]}
seconds=${2:-120}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZT_FUZZ_BUILD_DIR:-$root/build-fuzz}

cmake -S "$root" -B "$build" -G Ninja -DZT_FUZZ=ON -DZT_BUILD_TESTS=OFF \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
cmake --build "$build" --target "fuzz_$target"

seeds=$root/tests/fuzz/corpus/$target
work=$build/corpus/$target
artifacts=$build/artifacts/$target/
mkdir -p "$work" "$artifacts"
corpora=("$work")
[ -d "$seeds" ] && corpora+=("$seeds")

# The runtime's guess at dynamic TLS bounds reads its own chunk header and sends the leak check's
# tracer to a bogus range (the test main sets the same option).
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
exec "$root/tests/support/run-isolated" "$build/tests/fuzz/fuzz_$target" \
     -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
     -artifact_prefix="$artifacts" "${corpora[@]}"
