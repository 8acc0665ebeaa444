#!/usr/bin/env bash
# corvane(1): mandoc's lint reports nothing at any level (style included) and groff renders it
# without a warning; man renders it; and it names every flag of the program's own help page and
# every CORVANE_* setting the sources read. Usage: man_test.sh CORVANE_BINARY
set -uo pipefail
binary=$1
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
page="$source_dir/docs/corvane.1"
status=0
fail() { echo "FAIL: $*"; status=1; }

lint=$(mandoc -T lint -W style "$page" 2>&1) || true
[ -z "$lint" ] || fail "mandoc -T lint:"$'\n'"$lint"
warnings=$(groff -ww -z -mandoc "$page" 2>&1) || fail "groff failed"
[ -z "$warnings" ] || fail "groff -ww:"$'\n'"$warnings"
rendered=$(MANWIDTH=100 man -l "$page" 2>/dev/null | col -b) || fail "man -l failed"
[ -n "$rendered" ] || fail "man -l rendered nothing"
for section in NAME SYNOPSIS DESCRIPTION OPTIONS MENU ENVIRONMENT FILES "EXIT STATUS" EXAMPLES "SEE ALSO"; do
  grep -qx "$section" <<<"$rendered" || fail "no $section section"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
help=$(HOME="$work" CORVANE_VERSION_URL=http://127.0.0.1:9/v "$binary" --offline --help </dev/null 2>&1)
flags=$(grep -oE -- '(^|[[ /])--?[a-zA-Z][a-zA-Z-]*' <<<"$help" | sed -E 's/^[[ /]//' | sort -u)
[ "$(wc -l <<<"$flags")" -ge 15 ] || fail "too few flags read from --help: $flags"
for flag in $flags; do
  grep -qE -- "(^|[ ,[])$flag([], ]|\$)" <<<"$rendered" || fail "flag $flag of --help is not in the page"
done
settings=$(grep -rhoE '"CORVANE_[A-Z_]+"' "$source_dir/src" | tr -d '"' | sort -u)
[ -n "$settings" ] || fail "no settings found in the sources"
for setting in $settings; do
  grep -qw -- "$setting" <<<"$rendered" || fail "setting $setting is not in the page"
done
# The scripted example runs as printed, on an account that has no ~/dumps yet: the directory
# is made, the dump written, and `jq` (a stand-in here) finds it.
mkdir -p "$work/home/.corvane/logs" "$work/home/.corvane/data" "$work/bin"
ln -s "$(realpath "$binary")" "$work/bin/corvane"
printf '#!/bin/sh\n[ "$1" = . ] && [ -s "$2" ] && echo "jq read $2"\n' >"$work/bin/jq"
chmod +x "$work/bin/jq"
example=$(MANWIDTH=200 man -l "$page" 2>/dev/null | col -b | sed -n '/^EXAMPLES/,/^SEE ALSO/p' |
  grep -A1 -E '^\s+\$ mkdir ' | sed -E 's/^\s+\$ //')
[ "$(wc -l <<<"$example")" -eq 2 ] || fail "no two-line mkdir example: $example"
ran=$(cd "$work" && HOME="$work/home" PATH="$work/bin:$PATH" CORVANE_PROBE_URL=http://127.0.0.1:9 \
  CORVANE_VERSION_URL=http://127.0.0.1:9/v bash -e -c "$example" </dev/null 2>&1) ||
  fail "the scripted example failed on a fresh account:"$'\n'"$example"$'\n'"$ran"
grep -q "jq read info_dump.json" <<<"$ran" || fail "the example's jq did not read the dump: $ran"
[ -s "$work/home/dumps/info_dump.json" ] || fail "the example wrote no ~/dumps/info_dump.json"
# Each "." the examples pass stays a word of its own (mdoc would glue a bare one to the word
# before it, as in "-T." or "jq.").
if grep -E '^\s+\$ ' <<<"$rendered" | grep -qE '[^ ]\.( |$)'; then
  fail "an example glues a \".\" to the word before it"
fi
[ "$status" -eq 0 ] && echo "man page: lint clean, renders, names $(wc -w <<<"$flags") flags and $(wc -w <<<"$settings") settings"
exit "$status"
