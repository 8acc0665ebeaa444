#!/usr/bin/env bash
# The bash completion in bash itself: the script is sourced and its function called as bash's
# completion calls it (COMP_WORDS, COMP_CWORD), then COMPREPLY is compared with what is due.
# Usage: completion_test.sh [SCRIPT]; by default the repository's script. The package check
# passes the installed one's path.
set -uo pipefail
script=${1:-"$(dirname "$0")/../../contrib/bash-completion/corvane"}
# shellcheck disable=SC1090
source "$script" || { echo "FAIL: cannot source $script"; exit 1; }
[[ $(complete -p corvane) == "complete -F _corvane corvane" ]] || {
  echo "FAIL: corvane is not bound to _corvane: $(complete -p corvane)"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/dumps" "$work/data dir" "$work/docs"
touch "$work/dumps.txt" "$work/notes"
cd "$work" || exit 1

failures=0
# expect WANT WORD... : WANT is the replies, sorted, one per line; the last WORD is the one
# being completed (a word may hold blanks, as in a quoted list).
expect() {
  local want=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _corvane corvane "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | LC_ALL=C sort)
  if [[ $got != "$want" ]]; then
    printf 'FAIL: [%s]\n  want: %s\n  got:  %s\n' "$*" "${want//$'\n'/ | }" "${got//$'\n'/ | }"
    failures=$((failures + 1))
  fi
}

all=$'Audio\nCPU\nGPU\nInput\nMemory\nMotherboard\nNetwork\nStorage\nUSB'
expect $'--off-data\n--offline' corvane --of
expect "--no-interactive" corvane --no
expect "--json" corvane --j
expect $'-dbg\n-debug' corvane -d
flags=$(printf -- '%s\n' --debug --help --json --no-interactive --off-data --offline --plist \
  --text --txt --xml -H -J -P -T -X -dbg -debug -tx | LC_ALL=C sort)
expect "$flags" corvane ""
# Directories only (not the files beside them), after every alias in any case.
expect $'data dir\ndocs\ndumps' corvane -J ""
expect $'data dir\ndocs\ndumps' corvane --offline -J d
expect "dumps" corvane --TEXT du
expect "docs" corvane -tx do
expect "docs" corvane -x do
expect "" corvane --plist nothing
# After a dump flag's path come flags again.
expect "$flags" corvane -J dumps ""
expect "$all" corvane --off-data ""
expect $'Memory\nMotherboard' corvane --off-data m
expect "Audio" corvane -J dumps --off-data au
expect '"{Memory, Network' corvane --off-data '"{Memory, Net'
expect '"{Storage' corvane --off-data '"{Sto'
expect '{Input, USB' corvane --off-data '{Input, u'
expect '{Memory, cpu, GPU' corvane --off-data '{Memory, cpu, g'
# Without the blank after the comma the pieces are one, which names no category.
expect "" corvane --off-data '"{Memory,Net'
expect "--no-interactive" corvane --off-data Memory --no

if ((failures)); then
  echo "$failures completion case(s) failed"
  exit 1
fi
echo "completion: all cases pass"
