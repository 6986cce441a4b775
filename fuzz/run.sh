#!/bin/sh
# Builds the package-reader fuzz target with clang and runs it on a corpus of valid packages.
# Usage: fuzz/run.sh [seconds] [seed]   (defaults 60 and 1). A seed gives the same inputs in the same order,
#        so a shorter or slower run tries a prefix of a longer one; other seeds explore further. Exits
#        non-zero when the fuzzer finds a crash.
set -eu
seconds=${1:-60}
seed=${2:-1}
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/fuzz"
cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j "${FUZZ_JOBS:-2}"
corpus="$build/corpus"
rm -rf "$corpus"
mkdir -p "$corpus"
"$build/package_corpus" "$corpus"
cd "$build"
exec ./package_fuzz -seed="$seed" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 -print_final_stats=1 "$corpus"
