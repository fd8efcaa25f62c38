#!/usr/bin/env bash
# time-against-peer.sh ROUNDS BUNDLE_A BUNDLE_B [BLOCK] - times two builds of the plug-in
# against the LSP stereo compressor in the same rounds.
#
# Each round runs the block host of ../shared/bench (built by peers.sh into its cache) over
# peers.sh's 60 s mix three times, pinned to one core: the peer, then BUNDLE_A, then BUNDLE_B
# (each a Vantorel.lv2 folder, alone in its parent folder). Taking the three in turn in every
# round keeps a busy machine's swings out of the comparison: the report gives each one's fastest
# and median CPU time, and the median over the rounds of each build's time divided by the
# peer's in the same round.
#
# Needs a peers.sh run first (it generates the audio and builds the host); PEERS_CACHE as there.
set -euo pipefail

if [ $# -lt 3 ]; then
  awk 'NR > 1 && /^#/ { sub (/^# ?/, ""); print; next } NR > 1 { exit }' "$0"
  exit 2
fi

rounds=$1 bundleA=$2 bundleB=$3 block=${4:-512}
cache=${PEERS_CACHE:-${TMPDIR:-/tmp}/lv2-peers-bench-$(id -u)}
host=$cache/lv2blockhost mix=$cache/mix60.wav
plugin=https://quellmoor.com/plugins/vantorel
peer=http://lsp-plug.in/plugins/lv2/compressor_stereo

for f in "$host" "$mix" "$bundleA/manifest.ttl" "$bundleB/manifest.ttl"; do
  [ -e "$f" ] || { echo "time-against-peer: missing $f (run peers.sh once; pass Vantorel.lv2 folders)" >&2; exit 1; }
done
[[ "$rounds" =~ ^[1-9][0-9]*$ ]] || { echo "time-against-peer: ROUNDS must be a positive number" >&2; exit 1; }
[[ "$block" =~ ^[1-9][0-9]*$ ]] || { echo "time-against-peer: BLOCK must be a positive number" >&2; exit 1; }

cpuOf() {   # cpuOf LV2_PATH URI: the host's cpu_s for one run
  LV2_PATH=$1 taskset -c 1 "$host" -b "$block" -i "$mix" "$2" 2>/dev/null | sed -n 's/.*cpu_s=\([0-9.]*\).*/\1/p'
}

for _ in $(seq "$rounds"); do
  echo "peer $(cpuOf "${LV2_PATH:-/usr/lib/lv2}" "$peer")"
  echo "A $(cpuOf "$(dirname "$bundleA")" "$plugin")"
  echo "B $(cpuOf "$(dirname "$bundleB")" "$plugin")"
done | python3 -c '
import statistics as st, sys
times = {"peer": [], "A": [], "B": []}
for line in sys.stdin:
    name, _, value = line.partition(" ")
    if not value.strip():
        sys.exit("time-against-peer: a run gave no time")
    times[name].append(float(value))
for name, t in times.items():
    print("%-4s fastest %.4f s, median %.4f s" % (name, min(t), st.median(t)))
for name in ("A", "B"):
    ratios = [x / p for x, p in zip(times[name], times["peer"])]
    quartiles = st.quantiles(ratios, n=4) if len(ratios) > 1 else [ratios[0]] * 3
    print("%s / peer: median of the rounds %.3f (quartiles %.3f - %.3f), fastest against fastest %.3f"
          % (name, st.median(ratios), quartiles[0], quartiles[2], min(times[name]) / min(times["peer"])))
print("B / A: fastest %.4f, median %.4f" % (min(times["B"]) / min(times["A"]), st.median(times["B"]) / st.median(times["A"])))
'
