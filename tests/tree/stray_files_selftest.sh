#!/usr/bin/env bash
# The stray-file check against small trees: each leftover name is caught whether the tree is a
# git checkout (tracked or untracked) or a plain copy, and names that only resemble one pass.
# Usage: stray_files_selftest.sh CHECK_SCRIPT
set -uo pipefail
check=${1:?usage: stray_files_selftest.sh CHECK_SCRIPT}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# expect STATUS MODE FILE...: a tree holding src/ok.cpp and FILE... (MODE: plain, untracked,
# tracked or ignored), checked; its status must be STATUS, and a failure names every FILE.
expect() {
  local want=$1 mode=$2
  shift 2
  local tree=$work/tree
  rm -rf "$tree"
  mkdir -p "$tree/src"
  echo 'int main() {}' >"$tree/src/ok.cpp"
  if [ "$mode" != plain ]; then
    git -C "$tree" init -q
    [ "$mode" = ignored ] && printf '%s\n' "$@" >"$tree/.gitignore"
  fi
  for name in "$@"; do
    mkdir -p "$tree/$(dirname "$name")"
    echo leftover >"$tree/$name"
  done
  [ "$mode" = tracked ] && git -C "$tree" add -A
  bash "$check" "$tree" 2>"$work/err"
  local got=$?
  if [ "$got" != "$want" ]; then
    echo "FAIL: $mode tree with $* ended with $got, not $want: $(cat "$work/err")" >&2
    failures=$((failures + 1))
  elif [ "$want" = 1 ]; then
    for name in "$@"; do
      if ! grep -qxF "stray file: $name" "$work/err"; then
        echo "FAIL: $mode tree: $name is not named: $(cat "$work/err")" >&2
        failures=$((failures + 1))
      fi
    done
  fi
}

for mode in plain untracked tracked; do
  expect 1 "$mode" x.orig
  expect 1 "$mode" src/capture/recorder.cpp.orig a/b.rej src/main.cpp~ src/.main.cpp.swp \
    .main.cpp.swo notes.bak 'src/#main.cpp#' 'with space.orig'
  expect 0 "$mode"
  expect 0 "$mode" src/original.cpp orig/rej.txt src/bak.h docs/a#b.md
done
# What git ignores (a build directory, say) is not part of the tree.
expect 0 ignored build/x.orig
# A plain copy with a build directory inside: that directory is not part of the tree either.
mkdir -p "$work/copy/src" "$work/copy/build"
touch "$work/copy/build/CMakeCache.txt" "$work/copy/build/x.orig" "$work/copy/src/ok.cpp"
if ! bash "$check" "$work/copy" 2>/dev/null; then
  echo "FAIL: a build directory of a plain copy was checked" >&2
  failures=$((failures + 1))
fi
[ "$failures" -eq 0 ] && echo "stray-file check: all cases pass"
exit $((failures > 0))
