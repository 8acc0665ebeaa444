#!/usr/bin/env bash
# Times a full offline inventory + JSON dump on this machine and on each fixture machine (from
# its tree and replayed from its capture), and
# the peers a user would otherwise run for the same inventory, in one paired run.
# Usage: bash bench/compare.sh [runs]   (installs hyperfine and the peers with apt when root)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-30}

need=()
for tool in hyperfine lshw hwinfo inxi; do command -v "$tool" >/dev/null || need+=("$tool"); done
command -v /usr/bin/time >/dev/null || need+=(time)
if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
  else
    echo "missing: ${need[*]} (run as root to install)" >&2
  fi
fi

cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_TESTS=OFF >/dev/null
cmake --build build-release --target corvane >/dev/null
bin=$PWD/build-release/corvane
out=$(mktemp -d)
home=$(mktemp -d)
trap 'rm -rf "$out" "$home"' EXIT
mkdir -p "$home/.corvane/logs" "$home/.corvane/data"
export HOME=$home
# Nothing may wait on the network: every service is a name that never resolves, as on a
# machine without a network.
for v in PROBE VERSION ISSUES DEVICEHUNT PCIIDS ARK WIKICHIP; do
  export "CORVANE_${v}_URL=https://$(echo "$v" | tr A-Z a-z).corvane.invalid"
done

cmds=(-n corvane "$bin --offline --no-interactive -J $out")
for m in tests/fixtures/linux/*/; do
  name=$(basename "$m")
  cmds+=(-n "corvane:$name" "env CORVANE_SYSROOT=$PWD/$m $bin --offline --no-interactive -J $out")
  # The same machine replayed from its capture: a replay must be as fast as the tree.
  capture=$PWD/tests/fixtures/captures/linux/$name.json
  [ -f "$capture" ] &&
    cmds+=(-n "corvane:$name (capture)" "env CORVANE_CAPTURE=$capture $bin --offline --no-interactive -J $out")
done
peers=()
command -v lshw >/dev/null && peers+=(-n "lshw -json" "lshw -json")
command -v hwinfo >/dev/null && peers+=(-n "hwinfo --all" "hwinfo --all")
command -v inxi >/dev/null && peers+=(-n "inxi" "inxi -Fxxz --output json --output-file print")

hyperfine -N --warmup 3 --runs "$runs" --export-json "$out/times.json" "${cmds[@]}" "${peers[@]}" >/dev/null 2>&1 ||
  hyperfine --warmup 3 --runs "$runs" --export-json "$out/times.json" "${cmds[@]}" "${peers[@]}" >/dev/null

peak() {  # peak resident memory in KiB of one run
  /usr/bin/time -f %M "$@" >/dev/null 2>"$out/time.txt" </dev/null || true
  tail -n 1 "$out/time.txt"
}
declare -A mem
mem[corvane]=$(peak "$bin" --offline --no-interactive -J "$out")
command -v lshw >/dev/null && mem["lshw -json"]=$(peak lshw -json)
command -v hwinfo >/dev/null && mem["hwinfo --all"]=$(peak hwinfo --all)
command -v inxi >/dev/null && mem[inxi]=$(peak inxi -Fxxz --output json --output-file print)

python3 - "$out/times.json" "$(declare -p mem)" <<'PY'
import json, re, sys
data = json.load(open(sys.argv[1]))["results"]
mem = dict(re.findall(r'\["?([^\]"]+)"?\]="(\d*)"', sys.argv[2]))
base = next(r for r in data if r["command"] == "corvane")["median"]
print("| command | median (ms) | min (ms) | max (ms) | peak RSS (MiB) | × corvane |")
print("|---|---|---|---|---|---|")
for r in data:
    m = mem.get(r["command"], "")
    m = f"{int(m) / 1024:.1f}" if m else ""
    print(f"| {r['command']} | {r['median']*1000:.2f} | {r['min']*1000:.2f} | {r['max']*1000:.2f} | {m} | {r['median']/base:.1f} |")
PY
