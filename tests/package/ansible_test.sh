#!/usr/bin/env bash
# The fleet recipe with Debian's ansible-core: contrib/ansible/corvane.yml against two inventory
# hosts that are both this machine (connection local), each with its own binary, fact, state
# and dump directories under a temporary directory, and each inventorying a fixture machine
# (CORVANE_SYSROOT) that has memory modules. Both Reports must arrive on the "control node",
# validate against the dump schema, equal the local fact Ansible read on that host, and hold
# that machine's memory modules, which the fact reads with stdin closed and without sudo.
# Usage: ansible_test.sh CORVANE_BINARY. Status 77 (skipped) only without ansible-playbook.
set -euo pipefail
binary=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
if ! command -v ansible-playbook >/dev/null; then
  echo "ansible-playbook is not installed (scripts/install-deps installs ansible-core)"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ANSIBLE_LOCAL_TEMP="$work/ansible-local" ANSIBLE_REMOTE_TEMP="$work/ansible-remote"
# No ansible.cfg of the working directory or the machine is read.
export ANSIBLE_CONFIG="$work/ansible.cfg"
: >"$ANSIBLE_CONFIG"
export ANSIBLE_NOCOLOR=1 ANSIBLE_RETRY_FILES_ENABLED=0
py=$(command -v python3)
{
  echo "[fleet]"
  for host in alpha beta; do
    echo "$host ansible_connection=local ansible_python_interpreter=$py" \
      "corvane_bin_dir=$work/$host/bin corvane_facts_dir=$work/$host/facts.d" \
      "corvane_state_dir=$work/$host/state"
  done
} >"$work/hosts"

# Nothing leaves the machine: every service address is a port nothing listens on. Each host's
# environment (host_vars beside the inventory) also names the fixture machine it inventories.
dead=http://127.0.0.1:9
declare -A machine=([alpha]=amd-desktop [beta]=ddr5-desktop)
mkdir "$work/host_vars"
for host in alpha beta; do
  cat >"$work/host_vars/$host.json" <<JSON
{"corvane_environment": {"CORVANE_VERSION_URL": "$dead/version.json", "CORVANE_PROBE_URL": "$dead",
   "CORVANE_DEVICEHUNT_URL": "$dead", "CORVANE_PCIIDS_URL": "$dead", "CORVANE_ARK_URL": "$dead",
   "CORVANE_WIKICHIP_URL": "$dead", "CORVANE_ISSUES_URL": "$dead",
   "CORVANE_SYSROOT": "$source_dir/tests/fixtures/linux/${machine[$host]}"}}
JSON
done
cat >"$work/extra.json" <<JSON
{"corvane_binary": "$binary", "corvane_dump_dir": "$work/dumps", "corvane_become": false}
JSON

if ! ansible-playbook -i "$work/hosts" -e "@$work/extra.json" "$source_dir/contrib/ansible/corvane.yml" \
    >"$work/play.log" 2>&1; then
  cat "$work/play.log"
  echo "FAIL: the playbook failed"
  exit 1
fi

status=0
for host in alpha beta; do
  dump="$work/dumps/$host/info_dump.json"
  [ -s "$dump" ] || { echo "FAIL: $host: no dump gathered at $dump"; status=1; continue; }
  [ -x "$work/$host/bin/corvane" ] || { echo "FAIL: $host: the binary was not installed"; status=1; }
  python3 "$here/dump_schema.py" "$dump" || { echo "FAIL: $host: the dump breaks the schema"; status=1; }
  # The fact as Ansible reads it on the host is the same Report as the gathered file. The fact
  # runs again here, on the same fixture machine (a local connection passes the environment on).
  tree="$source_dir/tests/fixtures/linux/${machine[$host]}"
  CORVANE_SYSROOT="$tree" ansible "$host" -i "$work/hosts" -m ansible.builtin.setup \
    -a "fact_path=$work/$host/facts.d filter=ansible_local" >"$work/$host-fact.txt" 2>&1 || {
    cat "$work/$host-fact.txt"; echo "FAIL: $host: setup failed"; status=1; continue; }
  # The fact holds the fixture machine's memory modules exactly: its golden, keyed by DMI entry,
  # laid out in the order this file system lists the entries, as discovery meets them.
  golden="$source_dir/tests/golden/linux/${machine[$host]}-memory-input-storage.json"
  python3 - "$work/$host-fact.txt" "$dump" "$tree" "$golden" <<'PY' || status=1
import json, os, sys
text = open(sys.argv[1]).read()
fact = json.loads(text[text.index("{"):])["ansible_facts"]["ansible_local"]["corvane"]
dump = json.load(open(sys.argv[2]))
if fact != dump:
    sys.exit(f"FAIL: {sys.argv[2]}: the fact differs from the gathered dump")
by_entry = json.load(open(sys.argv[4]))["Memory"]
entries = os.listdir(os.path.join(sys.argv[3], "sys/firmware/dmi/entries"))
memory = [by_entry[name] for name in entries if name in by_entry]
if len(memory) != 4 or fact.get("Memory") != memory:
    sys.exit(f"FAIL: {sys.argv[2]}: Memory is {fact.get('Memory')}, not {memory}")
PY
done
# Two hosts, two separate places: neither overwrote the other.
[ "$(ls "$work/dumps")" = $'alpha\nbeta' ] || { echo "FAIL: dump directories: $(ls "$work/dumps")"; status=1; }
[ "$status" -eq 0 ] && echo "ansible: both hosts' Reports arrived, conform and hold their memory"
exit "$status"
