#!/usr/bin/env bash
# The deb-src entries derived from a machine's APT sources: a fixture /etc/apt with both forms
# of entry (a mirror with an inline key, a proxy, options, comments, odd blanks, disabled and
# foreign entries) gives exactly the expected stanzas; a machine without deb entries gives none.
# Usage: apt_source_entries_test.sh SOURCE_DIR
set -uo pipefail
src=${1:?usage: apt_source_entries_test.sh SOURCE_DIR}
fixture=$src/tests/fixtures/apt
status=0
if ! diff -u "$fixture/expected.sources" <(bash "$src/scripts/apt-source-entries" "$fixture/etc" \
    "$fixture/etc/sources.list.d/corvane-deb-src.sources" bookworm); then
  echo "FAIL: the fixture's entries differ from the expected ones" >&2
  status=1
fi
empty=$(mktemp -d)
trap 'rm -rf "$empty"' EXIT
mkdir "$empty/sources.list.d"
out=$(bash "$src/scripts/apt-source-entries" "$empty" "" bookworm) || status=1
if [ -n "$out" ]; then
  echo "FAIL: entries out of nothing: $out" >&2
  status=1
fi
exit $status
