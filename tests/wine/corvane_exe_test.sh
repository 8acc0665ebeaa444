#!/usr/bin/env bash
# The real corvane.exe under Wine, end to end. Usage:
#   corvane_exe_test.sh help    EXE LINUX_BINARY  -- the help page, byte for byte the Linux one's
#   corvane_exe_test.sh offline EXE               -- a non-interactive offline run on Wine's own
#       WMI: all four dumps written, every missing WMI class or device-node piece logged, no crash
#   corvane_exe_test.sh roundtrip EXE LINUX_BINARY -- a capture recorded under Wine replays on
#       Linux to the same JSON dump
# Wine runs through scripts/wine-run (persistent wineserver, time-outs). Prints one line per
# check and "N passed, N failed" at the end; exits non-zero when a check failed.
set -uo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
wine_run="$here/scripts/wine-run"
mode=$1
exe=$2
passed=0
failed=0
check() {  # check NAME CONDITION-EXIT-STATUS [DETAIL]
  if [ "$2" -eq 0 ]; then
    echo "PASS $1"
    passed=$((passed + 1))
  else
    echo "FAIL $1${3:+: $3}"
    failed=$((failed + 1))
  fi
}
# No web service answers: the version shown is the same for both programs, and no run waits.
export CORVANE_VERSION_URL=http://127.0.0.1:9/version.json
export CORVANE_PROBE_URL=http://127.0.0.1:9
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

case $mode in
  help)
    linux=$3
    # A copy of the program: the program's own directory is the root directory.
    cp "$exe" "$work/corvane.exe"
    for args in "--help" "--offline -H"; do
      # A terminal that cannot clear: `clear` then prints nothing into the captured page.
      mkdir -p "$work/home"
      # shellcheck disable=SC2086
      HOME=$work/home TERM=dumb "$linux" $args >"$work/linux.out" 2>"$work/linux.err" </dev/null
      linux_status=$?
      # shellcheck disable=SC2086
      "$wine_run" "$work/corvane.exe" $args >"$work/wine.out" 2>"$work/wine.err" </dev/null
      wine_status=$?
      [ "$wine_status" -eq "$linux_status" ]
      check "help ($args): status $wine_status, as on Linux" $? "Linux $linux_status"
      grep -q "Corvane CLI Help Page" "$work/wine.out"
      check "help ($args): the page is shown" $?
      cmp -s "$work/linux.out" "$work/wine.out"
      check "help ($args): the same bytes as on Linux" $? \
        "$(diff "$work/linux.out" "$work/wine.out" | head -20)"
    done
    ;;
  offline)
    dumps="$work/dumps"
    mkdir -p "$dumps" "$work/bin"
    # A copy of the program: the program's own directory is the root directory.
    cp "$exe" "$work/bin/corvane.exe"
    # Wine's drive Z: is the Unix root.
    win_dumps="Z:${dumps//\//\\}"
    # Wine sets LOCALAPPDATA from its prefix whatever the caller's environment says: the
    # prefix's own Corvane folder goes, so the run creates the directories as a first run does.
    prefix=${CORVANE_WINEPREFIX:-$here/build-windows/wineprefix}
    appdata="$prefix/drive_c/users/$(id -un)/AppData/Local"
    rm -rf "$appdata/Corvane"
    "$wine_run" "$work/bin/corvane.exe" --offline --no-interactive \
      -T "$win_dumps" -J "$win_dumps" -X "$win_dumps" -P "$win_dumps" \
      >"$work/out" 2>"$work/err" </dev/null
    status=$?
    # The run that makes the per-user directories logs into them at once.
    log="$appdata/Corvane/Logs/corvane.log"
    [ -d "$appdata/Corvane/Logs" ] && [ -d "$appdata/Corvane/Data" ]
    check "offline run: %LOCALAPPDATA%\\Corvane\\Logs and \\Data created" $?
    grep -q "Launching Corvane..." "$log" 2>/dev/null
    check "offline run: the log records the launch" $?
    ! grep -q "^Error" "$work/err"
    check "offline run: no unhandled failure" $? "$(head -5 "$work/err")"
    check "offline run: status 0" "$status" "status $status; $(tail -5 "$work/err")"
    for f in info_dump.txt info_dump.json info_dump.xml info_dump.plist; do
      [ -s "$dumps/$f" ]
      check "offline run: $f written" $?
    done
    python3 -c 'import json,sys; r=json.load(open(sys.argv[1])); assert r["CPU"]' \
      "$dumps/info_dump.json" 2>/dev/null
    check "offline run: the JSON dump holds the CPU" $?
    grep -q "Successfully dumped hardware information to JSON file" "$work/out"
    check "offline run: the dumps are reported on the console" $? "$(head -c 600 "$work/out")"
    # Wine lacks classes such as Win32_Keyboard and MSFT_PhysicalDisk: their steps fail and
    # say so in the log.
    grep -Eq "\| win \| (WARNING|ERROR|CRITICAL):" "$log"
    check "offline run: the log records what Wine could not answer" $?
    ;;
  roundtrip)
    linux=$3
    mkdir -p "$work/bin" "$work/wine" "$work/linux" "$work/home"
    cp "$exe" "$work/bin/corvane.exe"
    capture="$work/machine.json"
    CORVANE_RECORD="Z:${capture//\//\\}" "$wine_run" "$work/bin/corvane.exe" --offline \
      --no-interactive -J "Z:${work//\//\\}\\wine" >"$work/out" 2>"$work/err" </dev/null
    check "round trip: the recording run ends with status 0" $? "$(tail -5 "$work/err")"
    [ -s "$capture" ]
    check "round trip: the capture is written" $?
    HOME=$work/home CORVANE_CAPTURE=$capture "$linux" --offline --no-interactive \
      -J "$work/linux" >"$work/linux.out" 2>"$work/linux.err" </dev/null
    check "round trip: the replay ends with status 0" $? "$(tail -5 "$work/linux.err")"
    # Windows writes its text files with CRLF line ends: the same dump, line for line.
    tr -d '\r' <"$work/wine/info_dump.json" >"$work/wine.json"
    cmp -s "$work/wine.json" "$work/linux/info_dump.json"
    check "round trip: the same JSON dump" $? \
      "$(diff "$work/wine.json" "$work/linux/info_dump.json" | head -20)"
    ;;
  *)
    echo "unknown mode $mode" >&2
    exit 2
    ;;
esac
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
