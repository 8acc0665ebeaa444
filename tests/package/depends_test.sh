#!/usr/bin/env bash
# The package's Depends (cmake/debian/depends.cmake, run by cpack): what dpkg-shlibdeps answers,
# with libc6 named once, its version raised to what packed relocations need and never lowered.
# dpkg-shlibdeps is a stand-in that answers each case's line. Usage: depends_test.sh CMAKE
set -uo pipefail
cmake=$1
here=$(cd "$(dirname "$0")" && pwd)
script="$here/../../cmake/debian/depends.cmake"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin"
status=0

# dpkg-shlibdeps's answer | the version the relocations need ("" without them) | Depends
cases=(
  "libc6 (>= 2.35)|2.36|libc6 (>= 2.36)"
  "libc6 (>= 2.38)|2.36|libc6 (>= 2.38)"
  "libc6 (>= 2.36)|2.36|libc6 (>= 2.36)"
  "libc6 (>= 2.35)||libc6 (>= 2.35)"
  "libc6 (>= 2.35), libfoo1 (>= 1.2)|2.36|libc6 (>= 2.36), libfoo1 (>= 1.2)"
  "libfoo1 (>= 1.2), libc6 (>= 2.34)|2.36|libfoo1 (>= 1.2), libc6 (>= 2.36)"
  "libc6|2.36|libc6 (>= 2.36)"
  "libfoo1 (>= 1.2)|2.36|libc6 (>= 2.36), libfoo1 (>= 1.2)"
  "|2.36|libc6 (>= 2.36)"
)
for case in "${cases[@]}"; do
  IFS='|' read -r answer least expected <<<"$case"
  printf '#!/bin/sh\necho "shlibs:Depends=%s"\n' "$answer" >"$work/bin/dpkg-shlibdeps"
  chmod +x "$work/bin/dpkg-shlibdeps"
  cat >"$work/run.cmake" <<CMAKE
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_DIRECTORY "$work")
set(CORVANE_PROGRAM /bin/true)
set(CORVANE_LIBC_AT_LEAST "$least")
include("$script")
message("\${CPACK_DEBIAN_PACKAGE_DEPENDS}")
CMAKE
  got=$(PATH="$work/bin:$PATH" "$cmake" -P "$work/run.cmake" 2>&1)
  if [ "$got" != "$expected" ]; then
    echo "FAIL: dpkg-shlibdeps '$answer', relocations '$least': got '$got', want '$expected'"
    status=1
  fi
done

# A failing dpkg-shlibdeps stops the package instead of leaving Depends empty.
printf '#!/bin/sh\necho "dpkg-shlibdeps: error: no dependency information" >&2\nexit 2\n' \
  >"$work/bin/dpkg-shlibdeps"
if PATH="$work/bin:$PATH" "$cmake" -P "$work/run.cmake" >/dev/null 2>&1; then
  echo "FAIL: a failing dpkg-shlibdeps did not stop the package"
  status=1
fi
[ "$status" -eq 0 ] && echo "package Depends: ${#cases[@]} cases and the failing dpkg-shlibdeps"
exit "$status"
