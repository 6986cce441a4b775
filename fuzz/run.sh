#!/bin/sh
# Builds the package-reader fuzz target with clang and runs it on a corpus of valid packages.
# Usage: fuzz/run.sh [runs] [seed]   (defaults 300000 and 1). The same runs and seed give the same inputs,
#        so a CI run is repeatable; exploring with other seeds is for local runs. Exits non-zero on a crash.
set -eu
runs=${1:-300000}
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
exec ./package_fuzz -seed="$seed" -runs="$runs" -max_len=65536 -rss_limit_mb=2048 -print_final_stats=1 "$corpus"
