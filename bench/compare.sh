#!/usr/bin/env bash
# Times a full offline inventory + JSON dump on this machine and on each fixture machine (from
# its tree and replayed from its capture), the same dump with the version manifest served by a
# loopback server answering after 100 ms, the help page, whole online runs of the laptop fixture
# with every service on loopback answering after 100 ms (once with the device search knowing the
# devices, once with it knowing none, so every device also asks the PCI ID Repository), the same
# two for each fixture named in CORVANE_BENCH_ONLINE, the floor of each machine (bench/floor.c:
# only the reads a capture of it lists and a JSON file of the dump's size), and the peers a user
# would otherwise run for the same inventory, in one paired run. The table gives each offline
# Corvane run (help too) over its machine's floor started the same way, and the host's dump
# over each peer.
# Usage: bash bench/compare.sh [runs]   (installs hyperfine and the peers with apt when root)
# CORVANE_BENCH_BIN=path times that binary instead of building one (e.g. an older build).
# CORVANE_BENCH_ONLINE="machine ..." gives the fixture machines (tests/fixtures/linux/<machine>)
# whose two online runs are timed beside the laptop's; surface-laptop-4 when unset.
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
for _ in 1 2 3 4 5 6 7 8; do
  IFS== read -r name url <&"${SERVICES[0]}"
  svc[$name]=$url
done
online_env=""
for v in PROBE VERSION ISSUES DEVICEHUNT PCIIDS ARK WIKICHIP; do
  online_env+=" CORVANE_${v}_URL=${svc[$v]}"
done
# The same services with a device search that knows no device.
miss_env="$online_env CORVANE_DEVICEHUNT_URL=${svc[DEVICEHUNT_MISS]}"
# The laptop, and the fixture with the most USB lookups (two xHCI controllers and two attached
# devices), unless CORVANE_BENCH_ONLINE names others.
online_machines=(laptop)
for m in ${CORVANE_BENCH_ONLINE:-surface-laptop-4}; do
  [ "$m" = laptop ] || online_machines+=("$m")
done

# The floor: the reads a capture lists ("f", "l", "d" lines) and a JSON file of the dump's size.
cc -O2 -o "$out/floor" bench/floor.c
floor_list() {  # capture -> list file
  python3 - "$1" "$2" <<'PY'
import json, sys
linux = json.load(open(sys.argv[1])).get("linux", {})
with open(sys.argv[2], "w") as f:
    for kind, key in (("f", "files"), ("l", "symlinks"), ("d", "dirs")):
        for path in linux.get(key, {}):
            f.write(f"{kind} {path}\n")
PY
}
dump_size() {  # the size of the JSON dump Corvane writes with these arguments
  local dir
  dir=$(mktemp -d -p "$out")
  "$@" --offline --no-interactive -J "$dir" </dev/null >/dev/null 2>&1 || true
  stat -c %s "$dir/info_dump.json" 2>/dev/null || echo 0
}
# This machine's capture, recorded by the same run the bench times.
CORVANE_RECORD=$out/host.json "$bin" --offline --no-interactive -J "$out" </dev/null >/dev/null 2>&1
floor_list "$out/host.json" "$out/host.list"

cmds=(-n corvane "$bin --offline --no-interactive -J $out")
# Runs that set a variable start through env, one more program loaded before Corvane: their
# floor starts the same way, so that the ratio compares like with like.
host_size=$(dump_size "$bin")
cmds+=(-n "floor" "$out/floor $out/host.list '' $out/floor.json $host_size")
cmds+=(-n "floor (env)" "env CORVANE_FLOOR=1 $out/floor $out/host.list '' $out/floor.json $host_size")
cmds+=(-n "corvane (manifest 100 ms)"
  "env CORVANE_VERSION_URL=${svc[VERSION]} $bin --offline --no-interactive -J $out")
cmds+=(-n "corvane --help" "$bin --help")
cmds+=(-n "corvane --help (probe 100 ms)" "env CORVANE_PROBE_URL=${svc[PROBE]} $bin --help")
for m in "${online_machines[@]}"; do
  [ -d "tests/fixtures/linux/$m" ] || { echo "no fixture machine $m" >&2; exit 2; }
  cmds+=(-n "corvane:$m online (services 100 ms)"
    "env CORVANE_SYSROOT=$PWD/tests/fixtures/linux/$m$online_env $bin --no-interactive -J $out")
  cmds+=(-n "corvane:$m online, every search misses (services 100 ms)"
    "env CORVANE_SYSROOT=$PWD/tests/fixtures/linux/$m$miss_env $bin --no-interactive -J $out")
done
# A fixture that cannot be inventoried on this host is left out, with a note, rather than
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
  if [ -f "$capture" ]; then
    add_fixture "corvane:$name (capture)" "env CORVANE_CAPTURE=$capture $bin --offline --no-interactive -J $out"
    floor_list "$capture" "$out/$name.list"
    size=$(dump_size env "CORVANE_CAPTURE=$capture" "$bin")
    cmds+=(-n "floor:$name" "env CORVANE_FLOOR=1 $out/floor $out/$name.list $PWD/${m%/} $out/floor.json $size")
  fi
done
# What the USB category costs: the biggest fixture tree and the machine with the most USB ports,
# each dumped with and without it. The run with it must stay within 1.2 times the one without.
usb_pairs=(amd-desktop surface-laptop-4)
for name in "${usb_pairs[@]}"; do
  m=tests/fixtures/linux/$name
  add_fixture "corvane:$name (no USB)" "env CORVANE_SYSROOT=$PWD/$m $bin --offline --no-interactive --off-data {USB} -J $out"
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
mem["corvane --help"]=$(peak "$bin" --help)
mem["corvane --help (probe 100 ms)"]=$(peak env "CORVANE_PROBE_URL=${svc[PROBE]}" "$bin" --help)
for m in "${online_machines[@]}"; do
  # shellcheck disable=SC2086  # one word per variable
  mem["corvane:$m online (services 100 ms)"]=$(peak env "CORVANE_SYSROOT=$PWD/tests/fixtures/linux/$m" $online_env "$bin" --no-interactive -J "$out")
  # shellcheck disable=SC2086
  mem["corvane:$m online, every search misses (services 100 ms)"]=$(peak env "CORVANE_SYSROOT=$PWD/tests/fixtures/linux/$m" $miss_env "$bin" --no-interactive -J "$out")
done
command -v lshw >/dev/null && mem["lshw -json"]=$(peak lshw -json)
command -v hwinfo >/dev/null && mem["hwinfo --all"]=$(peak hwinfo --all)
command -v inxi >/dev/null && mem[inxi]=$(peak inxi -Fxxz --output json --output-file print)

python3 - "$out/times.json" "${usb_pairs[@]}" <<'PY'
import json, sys
med = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
for name in sys.argv[2:]:
    with_usb, without = med.get(f"corvane:{name}"), med.get(f"corvane:{name} (no USB)")
    if with_usb and without:
        ratio = with_usb / without
        verdict = "within" if ratio <= 1.2 else "OVER"
        print(f"USB on {name}: {with_usb*1000:.2f} ms with, {without*1000:.2f} ms without, "
              f"{ratio:.3f}x ({verdict} 1.2x)")
PY
python3 - "$out/times.json" "$(declare -p mem)" <<'PY'
import json, re, sys
data = json.load(open(sys.argv[1]))["results"]
mem = dict(re.findall(r'\["?([^\]"]+)"?\]="(\d*)"', sys.argv[2]))
med = {r["command"]: r["median"] for r in data}
base = med["corvane"]
def machine(command):  # "corvane:laptop (capture)" -> "laptop"; this machine's runs -> ""
    if not command.startswith("corvane:"):
        return ""
    return command[len("corvane:"):].split(" ")[0]
print("| command | median (ms) | min (ms) | max (ms) | peak RSS (MiB) | × floor | corvane ÷ this |")
print("|---|---|---|---|---|---|---|")
for r in data:
    c = r["command"]
    m = mem.get(c, "")
    m = f"{int(m) / 1024:.1f}" if m else ""
    # Every run but the host's plain dump and help starts through env, and so does its floor.
    floor = med.get("floor:" + machine(c) if machine(c) else
                    "floor" if c in ("corvane", "corvane --help") else "floor (env)")
    # The online run waits on the network; every other Corvane run is set beside the floor.
    offline = c.startswith("corvane") and "online" not in c
    over_floor = f"{r['median'] / floor:.1f}" if offline and floor else ""
    peer = "" if c.startswith(("corvane", "floor")) else f"{base / r['median']:.3f}"
    print(f"| {c} | {r['median']*1000:.2f} | {r['min']*1000:.2f} | {r['max']*1000:.2f} | {m} | {over_floor} | {peer} |")
PY
