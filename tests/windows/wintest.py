#!/usr/bin/env python3
"""Drives the Windows flavour from the Linux tests.

  build   configure and build the Windows flavour with the mingw-w64 toolchain
  prefix  make a fresh Wine prefix (any earlier one is removed)
  run     run a Windows test program under Wine in that prefix; absolute paths
          among its arguments are handed over as Z: paths. The run passes when
          the program exits with 0 and its last line is "N passed, 0 failed".

Wine runs without a display, without a proxy and without the Mono and Gecko
installers.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

SUMMARY = re.compile(r"^(\d+) passed, (\d+) failed$")


def wine_env(prefix):
    env = dict(os.environ)
    # No display, and no proxy: the tests' HTTP server is on the loopback.
    for var in ("DISPLAY", "WAYLAND_DISPLAY", "http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                "ALL_PROXY"):
        env.pop(var, None)
    env.update(WINEPREFIX=prefix, WINEARCH="win32", WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    return env


def wait_for_wine(env):
    """Waits until the prefix's Wine processes have ended; stops them if they linger."""
    try:
        subprocess.run(["wineserver", "-w"], env=env, timeout=120)
        return True
    except subprocess.TimeoutExpired:
        subprocess.call(["wineserver", "-k"], env=env)
        print("Wine processes were still running two minutes after the program ended")
        return False


def build(a):
    configure = ["cmake", "-S", a.source, "-B", a.build, "-DCMAKE_TOOLCHAIN_FILE=" + a.toolchain,
                 "-DCMAKE_BUILD_TYPE=" + a.config]
    for cmd in (configure, ["cmake", "--build", a.build, "-j", str(os.cpu_count() or 2)]):
        print("+ " + " ".join(cmd), flush=True)
        rc = subprocess.call(cmd)
        if rc:
            return rc
    return 0


def prefix(a):
    shutil.rmtree(a.prefix, ignore_errors=True)
    env = wine_env(a.prefix)
    print("+ wineboot -i", flush=True)
    rc = subprocess.call(["wineboot", "-i"], env=env, stdin=subprocess.DEVNULL)
    if not wait_for_wine(env):
        return 1
    if rc:
        # Seen now and then with a complete prefix; the registry below is what counts.
        print("wineboot exited with %d" % rc)
    if not os.path.exists(os.path.join(a.prefix, "system.reg")):
        print("wineboot made no registry in %s" % a.prefix)
        return 1
    return 0


def windows_path(arg):
    return "Z:" + arg.replace("/", "\\") if os.path.isabs(arg) else arg


def run(a):
    env = wine_env(a.prefix)
    cmd = ["wine", a.program] + [windows_path(x) for x in a.args]
    print("+ " + " ".join(cmd), flush=True)
    # Into a file, not a pipe: Wine's service processes inherit the handle and outlive the program.
    with tempfile.TemporaryFile() as f:
        p = subprocess.run(cmd, env=env, stdin=subprocess.DEVNULL, stdout=f, stderr=subprocess.STDOUT)
        f.seek(0)
        out = f.read().decode("utf-8", "replace").replace("\r\n", "\n")
    sys.stdout.write(out)
    if not wait_for_wine(env):
        return 1
    lines = [line for line in out.splitlines() if line.strip()]
    m = SUMMARY.match(lines[-1]) if lines else None
    if not m:
        print("the program ended without its summary line (exit code %d)" % p.returncode)
        return 1
    if p.returncode != 0 or m.group(2) != "0":
        print("exit code %d" % p.returncode)
        return 1
    return 0


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = ap.add_subparsers(dest="step", required=True)
    b = sub.add_parser("build")
    b.add_argument("--source", required=True)
    b.add_argument("--build", required=True)
    b.add_argument("--toolchain", required=True)
    b.add_argument("--config", default="RelWithDebInfo")
    p = sub.add_parser("prefix")
    p.add_argument("--prefix", required=True)
    r = sub.add_parser("run")
    r.add_argument("--prefix", required=True)
    r.add_argument("program")
    r.add_argument("args", nargs="*")
    a = ap.parse_args()
    sys.exit({"build": build, "prefix": prefix, "run": run}[a.step](a))


if __name__ == "__main__":
    main()
