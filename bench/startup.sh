#!/usr/bin/env bash
# The program's start-up against a static C program, side by side in one run: `--version`, the
# console panel to its first line, and `export` of a 100-row recording, each the median of RUNS
# runs (default 15) taken in turn with the C program's; and the shared libraries each command
# loads, from the loader's own listing (LD_DEBUG=files). bench/run.sh runs it for its table.
#
#   bench/startup.sh PROGRAM [OUT]   writes key=value lines to OUT (default: standard output)
#
# Needs: a C compiler with a static C library (Debian: gcc, libc6-dev), python3.
set -euo pipefail

PROGRAM="$(realpath "$1")"
RUNS="${RUNS:-15}"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/vantrel_startup.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT

# The floor: a static program that prints one line, as --version does, and ends.
cat >"$WORK/floor.c" <<'C'
#include <stdio.h>
int main(void) { puts("Vantrel 1.0.0.1"); return 0; }
C
cc -O2 -static -o "$WORK/floor" "$WORK/floor.c"

[ -z "${2:-}" ] || exec >"$2"
python3 - "$PROGRAM" "$WORK" "$RUNS" <<'PY'
import os, statistics, subprocess, sys, time

program, work, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
floor = os.path.join(work, "floor")
folder = os.path.join(work, "run")
os.makedirs(folder)
recording = os.path.join(work, "small.csv")
with open(recording, "w") as f:
    f.write("time_s,altitude_ft,latitude_deg,longitude_deg,heading_deg,ground_altitude_m,ground_velocity_kt\n")
    f.write("# start_utc 2026-12-21T12:45:55Z\n")
    for i in range(100):
        f.write(f"{2 * i},{1200 + i},{47.5 + i * 0.001:.4f},{-122.25 - i * 0.001:.4f},273,100,120\n")

commands = {
    "version": [program, "--version"],
    "console": [program, "--headless", "--sim", "demo"],
    "export": [program, "export", recording, "--gpx", os.path.join(work, "out.gpx"),
               "--kml", os.path.join(work, "out.kml")],
}

def to_exit(argv, env=None):
    start = time.perf_counter()
    subprocess.run(argv, cwd=folder, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, env=env, check=True)
    return time.perf_counter() - start

def to_first_line(argv):
    start = time.perf_counter()
    p = subprocess.Popen(argv, cwd=folder, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL)
    line = p.stdout.readline()
    took = time.perf_counter() - start
    p.stdin.close()  # the end of input closes the panel
    p.stdout.read()
    p.wait()
    if not line:
        raise SystemExit(f"{argv}: printed nothing")
    return took

samples = {key: [] for key in ("version", "console", "export", "floor", "floor_line")}
for _ in range(runs):
    # In turn, so that what else the machine does weighs on each alike.
    samples["floor"].append(to_exit([floor]))
    samples["version"].append(to_exit(commands["version"]))
    samples["export"].append(to_exit(commands["export"]))
    samples["floor_line"].append(to_first_line([floor]))
    samples["console"].append(to_first_line(commands["console"]))
for key, values in samples.items():
    print(f"{key}_ms={1000 * statistics.median(values):.3f}")

# What each command loads: every file the loader opened, as its listing names it.
toolkit = ("libwx", "libgtk", "libgdk", "vantrel-wx")
for key, argv in commands.items():
    listing = os.path.join(work, f"ld-{key}")
    os.makedirs(listing)
    env = dict(os.environ, LD_DEBUG="files", LD_DEBUG_OUTPUT=os.path.join(listing, "ld"))
    to_exit(argv, env)
    files = set()
    for name in os.listdir(listing):
        with open(os.path.join(listing, name), errors="replace") as f:
            for line in f:
                if "file=" in line:
                    files.add(line.split("file=", 1)[1].split()[0])
    gui = sorted(os.path.basename(f) for f in files if os.path.basename(f).startswith(toolkit))
    print(f"{key}_libraries={len(files)}")
    print(f"{key}_toolkit={','.join(gui) or '-'}")
print(f"runs={runs}")
PY
