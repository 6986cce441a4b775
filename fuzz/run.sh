#!/bin/sh
# Builds a fuzz target with clang and runs it on a freshly generated corpus of valid inputs.
# Usage: fuzz/run.sh [seconds] [seed] [target]   (defaults 60, 1 and package). Target NAME is the pair
#        NAME_fuzz (the fuzzer) and NAME_corpus (writes the seed inputs into the folder it is given).
#        A seed gives the same inputs in the same order,
#        so a shorter or slower run tries a prefix of a longer one; other seeds explore further. Exits
#        non-zero when the fuzzer finds a crash, or an input that runs longer than 25 s (a hang).
#        FUZZ_BUILD names another build folder; with FUZZ_PREBUILT set, the build there is taken as it
#        is (several runs at once share one build).
set -eu
seconds=${1:-60}
seed=${2:-1}
target=${3:-package}
root=$(cd "$(dirname "$0")/.." && pwd)
build="${FUZZ_BUILD:-$root/build/fuzz}"
if [ -z "${FUZZ_PREBUILT:-}" ]; then
  cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_CXX_COMPILER=clang++ >/dev/null
  cmake --build "$build" -j "${FUZZ_JOBS:-2}" --target "${target}_fuzz" "${target}_corpus"
fi
corpus="$build/corpus-$target"
rm -rf "$corpus"
mkdir -p "$corpus"
"$build/${target}_corpus" "$corpus"
cd "$build"
exec "./${target}_fuzz" -seed="$seed" -max_total_time="$seconds" -timeout=25 -max_len=65536 -rss_limit_mb=2048 -print_final_stats=1 "$corpus"
