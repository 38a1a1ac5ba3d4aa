#!/usr/bin/env python3
"""Checks the export table of a Windows DLL.

Bridge library mode (--exports): the DLL exports every name of the
generator's exports.txt ("Name@N") under its decorated form "_Name@N", each
once, and nothing else.

Runtime mode (--declared): every operation that the given headers declare
with DOVEDO_API is exported, under its plain name or as "Name@N".

The export table is read from `objdump -p`.
"""
import argparse
import re
import subprocess
import sys

NAME_ROW = re.compile(r"^\s*\[\s*\d+\]\s+(\S+)\s*$")
DECLARED = re.compile(r"^DOVEDO_API\b[^;{(]*?\b(\w+)\s*\(", re.MULTILINE)


def export_names(objdump, dll):
    """The names of the DLL's name pointer table, in table order."""
    text = subprocess.run([objdump, "-p", dll], check=True, capture_output=True, text=True).stdout
    names, inside = [], False
    for line in text.splitlines():
        if "[Ordinal/Name Pointer] Table" in line:
            inside = True
            continue
        if inside:
            m = NAME_ROW.match(line)
            if not m:
                break
            names.append(m.group(1))
    return names


def check_library(names, exports_file):
    with open(exports_file, encoding="utf-8") as f:
        wanted = ["_" + line.strip() for line in f if line.strip()]
    problems = []
    seen = {}
    for n in names:
        seen[n] = seen.get(n, 0) + 1
    problems += ["exported %d times: %s" % (c, n) for n, c in sorted(seen.items()) if c > 1]
    problems += ["missing: %s" % n for n in wanted if n not in seen]
    wanted_set = set(wanted)
    problems += ["not in exports.txt: %s" % n for n in sorted(seen) if n not in wanted_set]
    if len(wanted_set) != len(wanted):
        problems.append("exports.txt lists a name twice")
    return len(wanted), problems


def check_runtime(names, headers):
    declared = []
    for h in headers:
        with open(h, encoding="utf-8") as f:
            declared += DECLARED.findall(f.read())
    plain = {re.sub(r"@\d+$", "", n) for n in names}
    return len(declared), ["not exported: %s" % d for d in declared if d not in plain]


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--objdump", required=True)
    ap.add_argument("--dll", required=True)
    mode = ap.add_mutually_exclusive_group(required=True)
    mode.add_argument("--exports", help="the generator's exports.txt")
    mode.add_argument("--declared", nargs="+", help="headers whose DOVEDO_API operations must be exported")
    a = ap.parse_args()

    names = export_names(a.objdump, a.dll)
    if not names:
        sys.exit("%s: no export table found" % a.dll)
    if a.exports:
        count, problems = check_library(names, a.exports)
    else:
        count, problems = check_runtime(names, a.declared)
    for p in problems:
        print(p)
    print("%s: %d names exported, %d expected, %d problems" % (a.dll, len(names), count, len(problems)))
    sys.exit(1 if problems or count == 0 else 0)


if __name__ == "__main__":
    main()
