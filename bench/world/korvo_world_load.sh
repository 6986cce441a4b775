#!/bin/bash
# Times korvo's load of the 10,000-node world from its log (load state 1 to 4, and its two parts: the
# file read to state 5, the stages to state 4) over a run of korvo builds taken in turn, pinned to one
# core, and prints each build's median and 90th percentile.
#   bench/world/korvo_world_load.sh RUNS KORVO [KORVO ...]
# A KORVO may be a command of several words, e.g. "bench/program/small-pages build/release/bin/korvo" to
# set the same build on small pages beside itself.
# The world comes from write_large_world (beside the first korvo, or WRITER) into a scratch folder.
set -euo pipefail
if [ $# -lt 2 ]; then
    echo "usage: $0 RUNS KORVO [KORVO ...]" >&2
    exit 2
fi
runs=$1
shift
first=($1)
bin_dir=$(dirname "$(readlink -f "${first[-1]}")")
core=${CORE:-7}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/world"
"${WRITER:-$bin_dir/write_large_world}" "$scratch/world"
export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen} ALSOFT_DRIVERS=${ALSOFT_DRIVERS:-null}

stamp() { grep "enters load state $1 " "$2" | head -1 | sed 's/.* at \([0-9.]*\) ms/\1/'; }

for ((r = 0; r < runs; ++r)); do
    # Each round starts with the next build, so no build always runs first.
    n=$#
    for ((k = 0; k < n; ++k)); do
        i=$(((r + k) % n + 1))
        # The run starts in its own folder: paths given relative to here are made whole first.
        korvo=()
        for word in ${!i}; do
            if [ -e "$word" ]; then korvo+=("$(readlink -f "$word")"); else korvo+=("$word"); fi
        done
        run="$scratch/run$i"
        mkdir -p "$run"
        (cd "$run" && taskset -c "$core" "${korvo[@]}" addsearchpath="$scratch/world" world=largebin timeout=1 \
            > log.txt 2>&1) || true
        a=$(stamp 1 "$run/log.txt")
        b=$(stamp 5 "$run/log.txt")
        c=$(stamp 4 "$run/log.txt")
        if [ -n "$a" ] && [ -n "$b" ] && [ -n "$c" ]; then
            echo "$i $a $b $c" >> "$scratch/times"
        else
            echo "build $i: no load in round $r" >&2
        fi
    done
done

python3 - "$scratch/times" "$@" <<'EOF'
import statistics, sys
rows = [l.split() for l in open(sys.argv[1])]
for i, name in enumerate(sys.argv[2:], start=1):
    own = [[float(x) for x in r[1:]] for r in rows if r[0] == str(i)]
    if not own:
        continue
    print(f"{name}: {len(own)} runs")
    for label, f in (("load 1-4", lambda t: t[2] - t[0]), ("read 1-5", lambda t: t[1] - t[0]),
                     ("stages 5-4", lambda t: t[2] - t[1])):
        v = sorted(f(t) for t in own)
        p90 = v[min(len(v) - 1, round(0.9 * (len(v) - 1)))]
        print(f"  {label:10} median {statistics.median(v):8.1f} ms  p90 {p90:8.1f} ms  max {v[-1]:8.1f} ms")
EOF
