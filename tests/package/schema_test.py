#!/usr/bin/env python3
"""The dump's schema against real Reports: every golden Report, and the JSON dump the binary
writes for every fixture machine (its tree where this host can read it, and every Linux,
Windows and macOS capture, memory modules included), must conform; so must the dumps of
machines edited to hold each value a decoder writes when its source knows nothing (a module of
unknown size, a speed WMI does not have, a processor without SSE ...), each checked to hold
that value. And the schema must refuse the mistakes a consumer would be hurt by.
Usage: schema_test.py CORVANE_BINARY
"""
import copy
import glob
import json
import os
import pathlib
import platform
import shutil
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
    """Runs an offline, non-interactive JSON dump, the memory question answered "y" and `sudo` a
    stand-in that runs its command (so a tree's SMBIOS records are read as root reads them);
    returns (status, Report or None, output)."""
    with tempfile.TemporaryDirectory() as tmp:
        home, out, bin_dir = (os.path.join(tmp, name) for name in ("home", "out", "bin"))
        for directory in (home, out, bin_dir):
            os.mkdir(directory)
        sudo = os.path.join(bin_dir, "sudo")
        with open(sudo, "w", encoding="ascii") as f:
            f.write('#!/bin/sh\nexec "$@"\n')
        os.chmod(sudo, 0o755)
        env = dead_env(home)
        env["PATH"] = bin_dir + os.pathsep + env.get("PATH", "/usr/bin:/bin")
        env.update(extra_env)
        run = subprocess.run([binary, "--offline", "--no-interactive", "-J", out], env=env,
                             input=b"y\n", capture_output=True, timeout=120)
        path = os.path.join(out, "info_dump.json")
        if not os.path.exists(path):
            return run.returncode, None, run.stdout.decode(errors="replace")
        with open(path, encoding="ascii") as f:
            return run.returncode, json.load(f), ""


def machine_dumps(binary):
    """Dumps of every fixture machine: the captures of all three systems, and the Linux trees
    whose machine type matches this host's (uname -m decides x86 or ARM for a tree)."""
    captures = glob.glob(str(SOURCE / "tests/fixtures/captures/*/*.json"))
    captures += glob.glob(str(SOURCE / "docs/captures/*.json"))
    for capture in sorted(captures):
        yield os.path.relpath(capture, SOURCE), {"CORVANE_CAPTURE": capture}
    x86_host = platform.machine() in ("x86_64", "i686", "i386")
    arm_trees = {"altra-server", "apple-m1", "arm-board", "rk3588-board"}
    for tree in sorted(glob.glob(str(SOURCE / "tests/fixtures/linux/*/"))):
        name = pathlib.Path(tree).name
        if not os.path.isdir(tree) or (name in arm_trees) == x86_host:
            continue
        yield os.path.relpath(tree, SOURCE), {"CORVANE_SYSROOT": tree}


def fields_with(report, category, key):
    """Every value of `key` in the category's field maps, nested maps (a module's Slot) too."""
    values = []

    def walk(node):
        if isinstance(node, dict):
            for k, v in node.items():
                if k == key:
                    values.append(v)
                walk(v)
        elif isinstance(node, list):
            for item in node:
                walk(item)

    value = report.get(category)
    for entry in value if isinstance(value, list) else [{"": value}]:
        for fields in entry.values() if isinstance(entry, dict) else []:
            walk(fields)
    return values


def edited_tree(tmp, machine, edit):
    """A copy of a fixture tree, changed by `edit(root)`; it says it is x86_64, so it runs as
    one on any host."""
    root = pathlib.Path(tmp) / machine
    shutil.copytree(SOURCE / "tests/fixtures/linux" / machine, root, symlinks=True)
    (root / "proc/sys/kernel").mkdir(parents=True, exist_ok=True)
    (root / "proc/sys/kernel/arch").write_text("x86_64\n")
    edit(root)
    return {"CORVANE_SYSROOT": str(root)}


def edited_capture(tmp, path, edit):
    """A copy of a shipped capture, changed by `edit(document)`."""
    with open(SOURCE / path, encoding="utf-8") as f:
        document = json.load(f)
    edit(document)
    out = pathlib.Path(tmp) / pathlib.Path(path).name
    out.write_text(json.dumps(document), encoding="utf-8")
    return {"CORVANE_CAPTURE": str(out)}


def set_size_word(root, entry, size):
    """The Size word (offset 0x0C) of an SMBIOS memory-device record."""
    raw = root / "sys/firmware/dmi/entries" / entry / "raw"
    data = bytearray(raw.read_bytes())
    data[0x0C:0x0E] = size.to_bytes(2, "little")
    raw.write_bytes(bytes(data))


def laptop_odd_values(root):
    set_size_word(root, "17-1", 0xFFFF)  # the firmware does not know the size
    set_size_word(root, "17-0", 0x8200)  # bit 15: kilobytes
    # The kernel writes "*" for a character of an ACPI name the firmware got wrong; "!" may end
    # a name.
    node = root / "sys/devices/LNXSYSTM:00/LNXSYBUS:00/PNP0A08:00/LNXVIDEO:00/path"
    node.write_text("\\_SB_.PCI0.G*X!\n")


def unknown_sizes_udev(root):
    # No record readable: each module comes from udev's database, which leaves the size out
    # when the firmware does not know it and gives it in bytes.
    for raw in (root / "sys/firmware/dmi/entries").glob("17-*/raw"):
        raw.unlink()
    # The firmware's flash chip is no module; were it listed first, its empty entry would make
    # the category count as empty.
    (root / "sys/firmware/dmi/entries/17-3").rmdir()
    database = root / "run/udev/data/+dmi:id"
    lines = database.read_text().splitlines()
    lines = [line for line in lines if line != "E:MEMORY_DEVICE_2_PRESENT=0"]
    lines = ["E:MEMORY_DEVICE_0_SIZE=524288" if line.startswith("E:MEMORY_DEVICE_0_SIZE=") else line
             for line in lines]
    database.write_text("\n".join(lines) + "\n")


def windows_without_values(document):
    windows = document["windows"]
    for leaf in windows["cpuid"]:
        if leaf["leaf"] == "0x00000001":
            leaf["ecx"] = leaf["edx"] = "0x00000000"  # no SSE bit at all
    wmi = windows["wmi"]["root/cimv2"]
    wmi["Win32_Processor"]["instances"][0]["properties"]["NumberOfCores"] = {"uint32": None}
    module = wmi["Win32_PhysicalMemory"]["instances"][0]["properties"]
    module.update({"ConfiguredClockSpeed": {"uint32": None}, "Manufacturer": {"string": None},
                   "BankLabel": {"string": None}, "SMBIOSMemoryType": {"uint16": 99}})
    disk = windows["wmi"]["root/Microsoft/Windows/Storage"]["MSFT_PhysicalDisk"]
    disk["instances"][0]["properties"].update(
        {"FriendlyName": {"string": None}, "MediaType": {"uint16": 99}, "BusType": {"uint16": 99}})


def mac_entry(document, name):
    return next(e for e in document["macos"]["entries"] if e["name"] == name)


def hex_texts(*texts):
    return {"data": b"".join(t.encode() + b"\0" for t in texts).hex()}


def mac_odd_registry(document):
    mac_entry(document, "memory")["properties"]["dimm-speeds"] = hex_texts("Empty", "Empty")
    # A GPU behind a Thunderbolt bridge, whose ACPI names hold "SB"; its root port's location
    # cannot be read; the host bridge's _UID is negative.
    mac_entry(document, "GFX0@0")["properties"]["acpi-path"] = {
        "string": "IOACPIPlane:/_SB/PCI0@0/PEG0@10000/UPSB@0/DSB0@0/GFX0@0"}
    mac_entry(document, "PEG0@1")["location"] = "zz"
    mac_entry(document, "PCI0@0")["properties"]["_UID"] = {"string": "-1"}


def mac_silicon_odd_registry(document):
    properties = mac_entry(document, "AppleBCMWLANCore")["properties"]
    del properties["IOClass"], properties["IOVendor"]  # a Wi-Fi controller the registry does not name
    config = mac_entry(document, "AGXAcceleratorG13G")["properties"]["GPUConfigurationVariable"]
    config["dict"]["num_cores"] = {"int": -1}  # the registry's numbers are signed


# (what, how the machine is made, [(category, field, the value the dump must hold)])
SPECIAL_MACHINES = [
    ("raw SMBIOS records: a module of unknown size, one sized in kilobytes; an odd ACPI name",
     lambda tmp: edited_tree(tmp, "laptop", laptop_odd_values),
     [("Memory", "Capacity", "UNKNOWN SIZE"), ("Memory", "Capacity", "512KB"),
      ("GPU", "ACPI Path", "\\_SB_.PCI0.G*X!")]),
    ("udev's database: a module of unknown size, one sized in kilobytes",
     lambda tmp: edited_tree(tmp, "thin-laptop", unknown_sizes_udev),
     [("Memory", "Capacity", "UNKNOWN SIZE"), ("Memory", "Capacity", "512KB")]),
    ("WMI and CPUID without values",
     lambda tmp: edited_capture(tmp, "tests/fixtures/captures/windows/msi-b450.json",
                                windows_without_values),
     [("CPU", "SSE", "Unknown"), ("CPU", "SSSE3", "Not Available"), ("CPU", "Cores", None),
      ("Memory", "Frequency (MHz)", "None MHz"), ("Memory", "Manufacturer", None),
      ("Memory", "Bank", None), ("Memory", "Type", "Unknown"),
      ("Storage", "Type", "Unspecified"), ("Storage", "Connector", "Unknown")]),
    ("an I/O Kit registry with odd values",
     lambda tmp: edited_capture(tmp, "tests/fixtures/captures/macos/imac19-1.json",
                                mac_odd_registry),
     [("Memory", "Frequency (MHz)", "Empty"),
      ("GPU", "ACPI Path", "\\_SB.PCI0.PEG0\\UPSB\\DSB0.GFX0"), ("GPU", "PCI Path", "Pci(0x0,0x0)"),
      ("Audio", "PCI Path", "PciRoot(-0x1)/Pci(0x1f,0x3)")]),
    ("an Apple silicon registry with odd values",
     lambda tmp: edited_capture(tmp, "tests/fixtures/captures/macos/macbookair10-1.json",
                                mac_silicon_odd_registry),
     [("Network", "IOClass", None), ("Network", "Vendor", None), ("GPU", "NE Cores", None),
      ("GPU", "Cores", "-1 Cores")]),
]


def special_dumps(binary, schema):
    for what, make, expected in SPECIAL_MACHINES:
        with tempfile.TemporaryDirectory() as tmp:
            status, report, output = dump(binary, make(tmp))
        check(what, status == 0 and report is not None, f"status {status}, no dump: {output[-400:]}")
        if report is None:
            continue
        check(what, not dump_schema.problems(report, schema), dump_schema.problems(report, schema))
        for category, key, value in expected:
            found = fields_with(report, category, key)
            check(what, value in found, f"no {category} {key} {value!r} in the dump, only {found}")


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
    # The special values are accepted as they are written, and only so.
    yield "unknown size in other words", changed(
        lambda r: fields(r, "Memory").update({"Capacity": "Unknown"}))
    yield "capacity with a blank before its unit", changed(
        lambda r: fields(r, "Memory").update({"Capacity": "8192 MB"}))
    yield "blank memory speed", changed(lambda r: fields(r, "Memory").update({"Frequency (MHz)": " "}))
    yield "memory speed as a number", changed(
        lambda r: fields(r, "Memory").update({"Frequency (MHz)": 2400}))
    yield "SSE level unknown in lower case", changed(
        lambda r: fields(r, "CPU").update({"SSE": "unknown"}))
    yield "ACPI path with an empty name", changed(
        lambda r: fields(r, "GPU").update({"ACPI Path": "\\_SB..GFX0"}))
    yield "ACPI name of five characters", changed(
        lambda r: fields(r, "GPU").update({"ACPI Path": "\\_SB.PCI00.GFX0"}))
    yield "PCI node without its function", changed(
        lambda r: fields(r, "GPU").update({"PCI Path": "PciRoot(0x0)/Pci(0x1)"}))
    yield "PCI path ending in a slash", changed(
        lambda r: fields(r, "GPU").update({"PCI Path": "PciRoot(0x0)/Pci(0x1,0x0)/"}))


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
    special_dumps(binary, schema)

    # A Windows Report has every category, with the Motherboard.
    with open(SOURCE / "tests/golden/windows/msi-b450.json", encoding="utf-8") as f:
        full = json.load(f)
    check("mutation base", not dump_schema.problems(full, schema), "the unchanged Report must conform")
    for what, broken in mutations(full):
        check(what, dump_schema.problems(broken, schema), "accepted")

    for failure in FAILURES:
        print("FAIL", failure)
    print(f"{count} goldens, {dumps + 1} dumps, {len(SPECIAL_MACHINES)} edited machines, "
          f"{len(FAILURES)} failures")
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
