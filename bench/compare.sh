#!/usr/bin/env bash
# Times a full offline inventory + JSON dump on this machine and on each fixture machine (from
# its tree and replayed from its capture), the same dump with the version manifest served by a
# loopback server answering after 100 ms, a whole online run of the laptop fixture with every
# service on loopback answering after 100 ms, and the peers a user would otherwise run for the
# same inventory, in one paired run.
# Usage: bash bench/compare.sh [runs]   (installs hyperfine and the peers with apt when root)
# CORVANE_BENCH_BIN=path times that binary instead of building one (e.g. an older build).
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

if [ -n "${CORVANE_BENCH_BIN:-}" ]; then
  bin=$CORVANE_BENCH_BIN
else
  cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_TESTS=OFF >/dev/null
  cmake --build build-release --target corvane >/dev/null
  bin=$PWD/build-release/corvane
fi
out=$(mktemp -d)
home=$(mktemp -d)
services_pid=
trap '[ -n "$services_pid" ] && kill "$services_pid"; rm -rf "$out" "$home"' EXIT
mkdir -p "$home/.corvane/logs" "$home/.corvane/data"
export HOME=$home
# Nothing may wait on the network: every service is a name that never resolves, as on a
# machine without a network.
for v in PROBE VERSION ISSUES DEVICEHUNT PCIIDS ARK WIKICHIP; do
  export "CORVANE_${v}_URL=https://$(echo "$v" | tr A-Z a-z).corvane.invalid"
done

# Loopback stand-ins answering after 100 ms, the time a TLS request to a real service takes.
coproc SERVICES { exec python3 bench/slow_services.py 100 tests/fixtures/web; }
services_pid=$SERVICES_PID
declare -A svc
for _ in 1 2 3 4 5 6 7; do
  IFS== read -r name url <&"${SERVICES[0]}"
  svc[$name]=$url
done
online_env=""
for v in PROBE VERSION ISSUES DEVICEHUNT PCIIDS ARK WIKICHIP; do
  online_env+=" CORVANE_${v}_URL=${svc[$v]}"
done

cmds=(-n corvane "$bin --offline --no-interactive -J $out")
cmds+=(-n "corvane (manifest 100 ms)"
  "env CORVANE_VERSION_URL=${svc[VERSION]} $bin --offline --no-interactive -J $out")
cmds+=(-n "corvane:laptop online (services 100 ms)"
  "env CORVANE_SYSROOT=$PWD/tests/fixtures/linux/laptop$online_env $bin --no-interactive -J $out")
# A fixture whose tree cannot be inventoried on this host (an ARM machine's tree read where
# `uname -m` says x86_64 ends at the processor step) is left out, with a note, rather than
# failing the whole run.
add_fixture() {
  if bash -c "$2" </dev/null >/dev/null 2>&1; then
    cmds+=(-n "$1" "$2")
  else
    echo "left out $1: exit $?" >&2
  fi
}
for m in tests/fixtures/linux/*/; do
  name=$(basename "$m")
  add_fixture "corvane:$name" "env CORVANE_SYSROOT=$PWD/$m $bin --offline --no-interactive -J $out"
  # The same machine replayed from its capture: a replay must be as fast as the tree.
  capture=$PWD/tests/fixtures/captures/linux/$name.json
  [ -f "$capture" ] &&
    add_fixture "corvane:$name (capture)" "env CORVANE_CAPTURE=$capture $bin --offline --no-interactive -J $out"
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
mem["corvane (manifest 100 ms)"]=$(peak env "CORVANE_VERSION_URL=${svc[VERSION]}" "$bin" --offline --no-interactive -J "$out")
# shellcheck disable=SC2086  # one word per variable
mem["corvane:laptop online (services 100 ms)"]=$(peak env "CORVANE_SYSROOT=$PWD/tests/fixtures/linux/laptop" $online_env "$bin" --no-interactive -J "$out")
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
