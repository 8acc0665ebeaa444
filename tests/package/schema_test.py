#!/usr/bin/env python3
"""The dump's schema against real Reports: every golden Report, and the JSON dump the binary
writes for every fixture machine (its tree where this host can read it, and every Linux,
Windows and macOS capture), must conform; and the schema must refuse the mistakes a consumer
would be hurt by. Usage: schema_test.py CORVANE_BINARY
"""
import copy
import glob
import json
import os
import pathlib
import platform
import subprocess
import sys
import tempfile

import dump_schema

SOURCE = pathlib.Path(__file__).resolve().parents[2]
FAILURES = []


def check(label, ok, detail=""):
    if not ok:
        FAILURES.append(f"{label}: {detail}")


def golden_reports():
    """Every golden that is a Report of discovery. The Linux memory/input/storage goldens key
    Memory and Storage by directory entry (the kernel's listing order is not stable); the
    Report they stand for is the list of those values. tests/golden/report/ holds the writers'
    fixtures (every value kind, unreal fields on purpose) and is not a discovery's Report."""
    for path in sorted(glob.glob(str(SOURCE / "tests/golden/*/*.json"))):
        if path.endswith(".log.json") or "/golden/report/" in path:
            continue
        with open(path, encoding="utf-8") as f:
            report = json.load(f)
        for category in ("Memory", "Storage"):
            if isinstance(report.get(category), dict):
                report[category] = list(report[category].values())
        yield os.path.relpath(path, SOURCE), report


def dead_env(home):
    # A port nothing listens on: the offline run still fetches the version manifest.
    dead = "http://127.0.0.1:9"
    env = {k: v for k, v in os.environ.items() if not k.startswith("CORVANE_")}
    env.update(HOME=home, CORVANE_PROBE_URL=dead, CORVANE_VERSION_URL=dead + "/version.json",
               CORVANE_ISSUES_URL=dead, CORVANE_DEVICEHUNT_URL=dead, CORVANE_PCIIDS_URL=dead,
               CORVANE_ARK_URL=dead, CORVANE_WIKICHIP_URL=dead)
    return env


def dump(binary, extra_env):
    """Runs an offline, non-interactive JSON dump; returns (status, Report or None, output)."""
    with tempfile.TemporaryDirectory() as tmp:
        home, out = os.path.join(tmp, "home"), os.path.join(tmp, "out")
        os.mkdir(home)
        os.mkdir(out)
        env = dead_env(home)
        env.update(extra_env)
        run = subprocess.run([binary, "--offline", "--no-interactive", "-J", out], env=env,
                             stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        path = os.path.join(out, "info_dump.json")
        if not os.path.exists(path):
            return run.returncode, None, run.stdout.decode(errors="replace")
        with open(path, encoding="ascii") as f:
            return run.returncode, json.load(f), ""


def machine_dumps(binary):
    """Dumps of every fixture machine: the captures of all three systems, and the Linux trees
    whose machine type matches this host's (uname -m decides x86 or ARM for a tree)."""
    for capture in sorted(glob.glob(str(SOURCE / "tests/fixtures/captures/*/*.json"))):
        yield os.path.relpath(capture, SOURCE), {"CORVANE_CAPTURE": capture}
    x86_host = platform.machine() in ("x86_64", "i686", "i386")
    arm_trees = {"altra-server", "apple-m1", "arm-board", "rk3588-board"}
    for tree in sorted(glob.glob(str(SOURCE / "tests/fixtures/linux/*/"))):
        name = pathlib.Path(tree).name
        if not os.path.isdir(tree) or (name in arm_trees) == x86_host:
            continue
        yield os.path.relpath(tree, SOURCE), {"CORVANE_SYSROOT": tree}


def mutations(report):
    """(what is wrong, broken copy) pairs made from a real Report."""
    def changed(edit):
        broken = copy.deepcopy(report)
        edit(broken)
        return broken

    def fields(r, category, index=0):
        return next(iter(r[category][index].values()))

    def rename(d, old, new):
        items = [(new if k == old else k, v) for k, v in d.items()]
        d.clear()
        d.update(items)

    yield "misspelt field", changed(lambda r: rename(fields(r, "GPU"), "Device ID", "Device Id"))
    yield "number where text belongs", changed(lambda r: fields(r, "GPU").update({"Vendor": 4318}))
    yield "misspelt category", changed(lambda r: rename(r, "Network", "Networks"))
    yield "categories out of order", changed(
        lambda r: r.update({"CPU": r.pop("CPU")}))
    yield "SSSE3 value outside its two", changed(lambda r: fields(r, "CPU").update({"SSSE3": "Yes"}))
    yield "SSE level misspelt", changed(lambda r: fields(r, "CPU").update({"SSE": "SSE 4.2"}))
    yield "entry with two names", changed(lambda r: r["GPU"][0].update({"Second": {}}))
    yield "entry flattened to its fields", changed(lambda r: r["GPU"].__setitem__(0, fields(r, "GPU")))
    yield "category as one entry instead of a list", changed(lambda r: r.update({"Audio": r["Audio"][0]}))
    yield "ACPI path without its root", changed(
        lambda r: fields(r, "GPU").update({"ACPI Path": "_SB_.PCI0.GFX0"}))
    yield "memory capacity as a number", changed(lambda r: fields(r, "Memory").update({"Capacity": 8192}))
    yield "storage without its location", changed(lambda r: fields(r, "Storage").pop("Location"))
    yield "storage kind as the I/O Kit names it", changed(
        lambda r: fields(r, "Storage").update({"Type": "Solid State"}))
    yield "board under both names", changed(lambda r: r.update({"Vendor": {"Model": "x"}}))


def main(binary):
    schema = dump_schema.load_schema()
    count = 0
    for label, report in golden_reports():
        check(label, not dump_schema.problems(report, schema), dump_schema.problems(report, schema))
        count += 1
    check("goldens", count >= 20, f"only {count} golden Reports found")

    dumps = 0
    for label, env in machine_dumps(binary):
        status, report, output = dump(binary, env)
        check(label, status == 0 and report is not None, f"status {status}, no dump: {output[-400:]}")
        if report is not None:
            check(label, not dump_schema.problems(report, schema), dump_schema.problems(report, schema))
            dumps += 1
    status, report, output = dump(binary, {})
    check("this machine", status == 0 and report is not None, f"status {status}: {output[-400:]}")
    if report is not None:
        check("this machine", not dump_schema.problems(report, schema), dump_schema.problems(report, schema))
    check("dumps", dumps >= 20, f"only {dumps} machine dumps made")

    # A Windows Report has every category, with the Motherboard.
    with open(SOURCE / "tests/golden/windows/msi-b450.json", encoding="utf-8") as f:
        full = json.load(f)
    check("mutation base", not dump_schema.problems(full, schema), "the unchanged Report must conform")
    for what, broken in mutations(full):
        check(what, dump_schema.problems(broken, schema), "accepted")

    for failure in FAILURES:
        print("FAIL", failure)
    print(f"{count} goldens, {dumps + 1} dumps, {len(FAILURES)} failures")
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
