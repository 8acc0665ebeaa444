#!/usr/bin/env bash
# Fails when the source tree holds a leftover of a merge or an editor: *.orig, *.rej, *~,
# *.swp, *.swo, *.bak or #name#. In a git checkout the files looked at are the tracked ones and
# the untracked ones git does not ignore (so build directories stay out); without git, every
# file under ROOT except .git and CMake build directories.
# Usage: stray_files.sh ROOT
set -uo pipefail
root=${1:?usage: stray_files.sh ROOT}

list_files() {
  if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git -C "$root" ls-files -z --cached --others --exclude-standard
  else
    (cd "$root" && find . \( -name .git -o -type d -exec test -e '{}/CMakeCache.txt' \; \) \
      -prune -o -type f -print0)
  fi
}

found=0
while IFS= read -r -d '' path; do
  case ${path##*/} in
    *.orig | *.rej | *~ | *.swp | *.swo | *.bak | \#*\#)
      echo "stray file: ${path#./}" >&2
      found=1
      ;;
  esac
done < <(list_files)
exit $found
