#!/usr/bin/env python3
"""Checks what the bridge libraries import from the runtime DOVedoLib18.

Every name a library imports from the runtime is one of the runtime's
operations below, and each library imports at least dovedoInvokeHelper and
dovedoCheckFatalError (a reading that finds nothing does not pass).

Linux (--nm, --runtime): the library's undefined dynamic symbols that the
runtime stand-in defines. Windows (--objdump): the names of the library's
import table for DOVedoLib18.dll, read from `objdump -p`, with a leading "_"
and a trailing "@N" taken off.
"""
import argparse
import os
import re
import subprocess
import sys

# The runtime's interface: the whole contract between the libraries and the runtime.
ALLOWED = tuple(sorted((
    "CheckServerSideEvents", "Java_dovedo_JComObject__1_1JComAdvise", "OnServerSideEvent",
    "dovedoBestUnknownToJobject", "dovedoBstrToJstr", "dovedoCheckFatalError", "dovedoClearDirectRecord",
    "dovedoCreateInstance", "dovedoDirectCopyJObjectToComRecord", "dovedoEnumeratedObjectToInt",
    "dovedoFindClass", "dovedoGetActiveInstance", "dovedoGetComId", "dovedoGetEventId", "dovedoGetJComVariant",
    "dovedoGetJniEnv", "dovedoIidMapTypes", "dovedoInitDLL18", "dovedoInitEventThread", "dovedoInitThread",
    "dovedoIntToEnumeratedObject", "dovedoInvokeHelper", "dovedoJstringToBstr", "dovedoQueryInterface",
    "dovedoRegisterRecordTypes", "dovedoThrowComExceptionObject", "dovedoUnknownToInterfaceObject",
    "dovedoVariantObject", "dovedoVtableInvoker")))
REQUIRED = ("dovedoCheckFatalError", "dovedoInvokeHelper")
IMPORT_ROW = re.compile(r"^\s*[0-9a-fA-F]+\s+\d+\s+(\S+)")


def run(*cmd):
    return subprocess.run(cmd, check=True, capture_output=True, text=True).stdout


def nm_names(nm, lib, which):
    """The names of `nm -D --<which>-only`, without symbol versions."""
    return {line.split()[-1].split("@")[0] for line in run(nm, "-D", "--%s-only" % which, lib).splitlines()
            if line.strip()}


def linux_imports(nm, runtime, lib):
    return nm_names(nm, lib, "undefined") & nm_names(nm, runtime, "defined")


def windows_imports(objdump, dll):
    """The names under "DLL Name: DOVedoLib18.dll", up to the next blank line."""
    names, inside = set(), False
    for line in run(objdump, "-p", dll).splitlines():
        if "DLL Name:" in line:
            inside = line.split("DLL Name:")[1].strip().lower() == "dovedolib18.dll"
        elif inside and not line.strip():
            inside = False
        elif inside and (m := IMPORT_ROW.match(line)):
            names.add(re.sub(r"@\d+$", "", m.group(1)).removeprefix("_"))
    return names


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    tool = ap.add_mutually_exclusive_group(required=True)
    tool.add_argument("--nm", help="Linux flavour: nm, with --runtime")
    tool.add_argument("--objdump", help="Windows flavour: the MinGW objdump")
    ap.add_argument("--runtime", help="the runtime stand-in libDOVedoLib18.so (Linux flavour)")
    ap.add_argument("libs", nargs="+", help="the bridge libraries")
    a = ap.parse_args()
    if a.nm and not a.runtime:
        ap.error("--nm needs --runtime")

    problems = []
    for lib in a.libs:
        name = os.path.basename(lib)
        names = linux_imports(a.nm, a.runtime, lib) if a.nm else windows_imports(a.objdump, lib)
        problems += ["%s imports from the runtime a name outside its interface: %s" % (name, n)
                     for n in sorted(names) if n not in ALLOWED]
        problems += ["%s does not import %s (the imports were not read?)" % (name, n)
                     for n in REQUIRED if n not in names]
        print("%s: %d names imported from the runtime" % (name, len(names)))
    for p in problems:
        print(p)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
