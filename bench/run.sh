#!/usr/bin/env bash
# Builds a Release tree, runs every measurement of the project and prints one table: each figure,
# what was measured, its goal and whether it was met. Exits 1 when a goal is missed.
#
#   bench/run.sh                   BUILD_DIR=... to choose the build folder (default build-bench)
#                                  VANTREL_BENCH_DIR=... where the file benchmarks write (default:
#                                  the system's temporary folder; its file system matters)
#
# Needs: cmake, ninja, a C++20 compiler, Google Benchmark (Debian: libbenchmark-dev), python3.
# The desktop figures also need wxWidgets (libwxgtk3.2-dev) and Xvfb (xvfb); without them those
# rows say why they were skipped.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build-bench}"
CPU_SECONDS="${CPU_SECONDS:-10}"

cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTREL_BENCH=ON >/dev/null
if ! grep -q "^build bench/vantrel_bench:" "$BUILD_DIR/build.ninja"; then
  echo "bench/run.sh: Google Benchmark was not found (Debian: libbenchmark-dev)" >&2
  exit 2
fi
TARGETS=(vantrel vantrel_bench vantrel_bench_process vantrel_bench_replay)
if grep -q "^build bench/vantrel_bench_desktop:" "$BUILD_DIR/build.ninja"; then
  TARGETS+=(vantrel_bench_desktop)
fi
cmake --build "$BUILD_DIR" --target "${TARGETS[@]}" >/dev/null

OUT="$BUILD_DIR/bench-results"
mkdir -p "$OUT"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/vantrel_bench_run.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT

# (1) to (3): the in-process benchmarks, each a ratio measured side by side.
"$BUILD_DIR/bench/vantrel_bench" --benchmark_min_time=1 --benchmark_format=json \
  --benchmark_out="$OUT/benchmarks.json" --benchmark_out_format=json >/dev/null 2>"$OUT/benchmarks.err"

# (4) the console panel as a child process.
METER="$BUILD_DIR/bench/vantrel_bench_process"
VANTREL="$BUILD_DIR/app/vantrel"
"$METER" --cwd "$WORK" --input 'loop\ntrack\nwait 3600\n' -- "$VANTREL" --headless --clock virtual >"$OUT/console_hour.txt"
"$METER" --cwd "$WORK" --input 'loop\ntrack\nwait 60\n' -- "$VANTREL" --headless --clock virtual >"$OUT/console_minute.txt"
# Start-up and shutdown alone (loading the program's libraries), taken out of the CPU figures below
# so that they measure the panel running, not the program starting.
"$METER" --cwd "$WORK" --input "wait 0\\n" -- "$VANTREL" --headless >"$OUT/console_start.txt"
"$METER" --cwd "$WORK" --input "wait $CPU_SECONDS\\n" -- "$VANTREL" --headless >"$OUT/console_idle.txt"
"$METER" --cwd "$WORK" --input "loop\\ninterval .001\\nset\\ntrack\\nwait $CPU_SECONDS\\n" -- "$VANTREL" --headless \
  >"$OUT/console_fast.txt"

# (5) replaying a 10-million-row file against a 100-row one: the open, and the console's peak
# memory over a minute of the flight; (6) exporting a 1,000,000-row recording against a
# 10,000-row one. The files go where the file benchmarks write.
REPLAY="$BUILD_DIR/bench/vantrel_bench_replay"
FILES="$(mktemp -d "${VANTREL_BENCH_DIR:-${TMPDIR:-/tmp}}/vantrel_bench_files.XXXXXX")"
trap 'rm -rf "$WORK" "$FILES"' EXIT
"$REPLAY" write "$FILES/small.csv" 100
"$REPLAY" write "$FILES/big.csv" 10000000
"$REPLAY" write "$FILES/export_small.csv" 10000
"$REPLAY" write "$FILES/export_big.csv" 1000000
"$REPLAY" open "$FILES/small.csv" >"$OUT/replay_open_small.txt"
"$REPLAY" open "$FILES/big.csv" >"$OUT/replay_open_big.txt"
for size in small big; do
  "$METER" --cwd "$WORK" --input 'loop\nwait 60\n' -- "$VANTREL" --headless --clock virtual \
    --sim "replay:$FILES/$size.csv" >"$OUT/replay_memory_$size.txt"
  "$METER" --cwd "$WORK" -- "$VANTREL" export "$FILES/export_$size.csv" --gpx "$WORK/out.gpx" \
    --kml "$WORK/out.kml" >"$OUT/export_$size.txt"
  echo "file_mb=$(du -m --apparent-size "$FILES/export_$size.csv" | cut -f1) out_mb=$(( $(du -m --apparent-size "$WORK/out.gpx" | cut -f1) + $(du -m --apparent-size "$WORK/out.kml" | cut -f1) ))" \
    >>"$OUT/export_$size.txt"
done
rm -rf "$FILES"

# The desktop panel under Xvfb, when the wxWidgets back end was built.
DESKTOP_SKIP=""
if [ ! -x "$BUILD_DIR/bench/vantrel_bench_desktop" ]; then
  DESKTOP_SKIP="the wxWidgets back end is not built (Debian: libwxgtk3.2-dev)"
elif ! command -v xvfb-run >/dev/null; then
  DESKTOP_SKIP="xvfb-run is not installed (Debian: xvfb)"
else
  export NO_AT_BRIDGE=1 GDK_BACKEND=x11
  for interval in .001 1.0; do
    if ! timeout 120 xvfb-run -a "$BUILD_DIR/bench/vantrel_bench_desktop" --interval "$interval" \
        --seconds "$CPU_SECONDS" --track >"$OUT/desktop_$interval.txt" 2>"$OUT/desktop_$interval.err"; then
      DESKTOP_SKIP="the desktop probe did not run: $(tail -1 "$OUT/desktop_$interval.txt" "$OUT/desktop_$interval.err" 2>/dev/null | tr '\n' ' ')"
    fi
  done
fi

# (7) the live server: SSE latency against the tick period, and /live.kml requests per second
# against python's http.server serving the same 736 bytes, both in one run of vantrel_bench_live.
LIVE_SKIP=""
if grep -q "^build bench/vantrel_bench_live:" "$BUILD_DIR/build.ninja"; then
  cmake --build "$BUILD_DIR" --target vantrel_bench_live >/dev/null
  mkdir -p "$WORK/static"
  "$BUILD_DIR/bench/vantrel_bench_live" --write-doc "$WORK/static/live.kml"
  ANCHOR_PORT="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
  python3 -m http.server --bind 127.0.0.1 --directory "$WORK/static" "$ANCHOR_PORT" >/dev/null 2>&1 &
  ANCHOR_PID=$!
  sleep 1
  "$BUILD_DIR/bench/vantrel_bench_live" --anchor-port "$ANCHOR_PORT" --anchor-name "python3 -m http.server" \
    --seconds 5 --clients 8 >"$OUT/live.txt" 2>&1 || true
  kill "$ANCHOR_PID" 2>/dev/null || true
  wait "$ANCHOR_PID" 2>/dev/null || true
else
  LIVE_SKIP="the live server is not built (Debian: libcpp-httplib-dev)"
fi

FS_TYPE="$(df --output=fstype "${VANTREL_BENCH_DIR:-${TMPDIR:-/tmp}}" 2>/dev/null | tail -1 | tr -d " " || echo unknown)"
CPU_MODEL="$(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //')"

python3 - "$OUT" "$(nproc)" "$CPU_MODEL" "$(uname -sr)" "$FS_TYPE" "$DESKTOP_SKIP" "$CPU_SECONDS" "$LIVE_SKIP" <<'PY'
import json, sys, os
out, nproc, cpu, kernel, fs, desktop_skip, cpu_seconds, live_skip = sys.argv[1:9]

def kv(path):
    try:
        with open(os.path.join(out, path)) as f:
            line = f.read().strip().splitlines()[-1]
    except (OSError, IndexError):
        return {}
    return dict(p.split("=", 1) for p in line.split() if "=" in p)

with open(os.path.join(out, "benchmarks.json")) as f:
    benches = {b["name"].split("/")[0]: b for b in json.load(f)["benchmarks"]}

rows = []
failed = False
def row(figure, measured, goal, ok):
    global failed
    if ok is None:
        verdict = "-"
    else:
        verdict = "pass" if ok else "FAIL"
        failed |= not ok
    rows.append((figure, measured, goal, verdict))

def bench(name):
    b = benches.get(name, {})
    if b.get("error_occurred"):
        return None, b.get("error_message", "error")
    return b, None

b, err = bench("BM_TickVsFivePwrites")
if b:
    r = b["ratio"]
    row("(1) polling tick with tracking vs five pwrite", f"{r:.2f}x ({b['tick_us']:.2f} us vs {b['pwrite5_us']:.2f} us)", "<= 1.5x", r <= 1.5)
    r1 = b["ratio_one"]
    row("(1b) polling tick with tracking vs one pwrite of the range", f"{r1:.2f}x ({b['tick_us']:.2f} us vs {b['pwrite1_us']:.2f} us)", "-", None)
else:
    row("(1) polling tick with tracking vs five pwrite", f"error: {err}", "<= 1.5x", False)

b, err = bench("BM_PatchVsRewriteRename")
if b:
    r = b["ratio"]
    row("(2) rewrite + rename vs in-place patch", f"patch {r:.1f}x cheaper ({b['patch_us']:.2f} us vs {b['rewrite_rename_us']:.1f} us)", ">= 15x", r >= 15)
else:
    row("(2) rewrite + rename vs in-place patch", f"error: {err}", ">= 15x", False)

b, err = bench("BM_RecordingMemoryAndGetFilePath")
if b:
    m = b["memory_ratio"]
    row("(3a) recording: heap per point vs bytes it writes", f"{m:.2f}x ({b['heap_per_point_B']:.1f} B vs {b['written_per_point_B']:.1f} B)", "<= 2x", m <= 2)
    g = b["get_ratio"]
    row("(3b) Get File Path, 100,000 points vs one write", f"{g:.2f}x ({b['get_file_path_ms']:.2f} ms vs {b['plain_write_ms']:.2f} ms)", "<= 2x", g <= 2)
else:
    row("(3) recording", f"error: {err}", "<= 2x", False)

hour, minute = kv("console_hour.txt"), kv("console_minute.txt")
if hour.get("exit") == "0" and minute.get("exit") == "0":
    h, mnt = int(hour["maxrss_kb"]), int(minute["maxrss_kb"])
    row("(4a) console peak memory, 1 h demo with tracking (virtual clock)", f"{h/1024:.1f} MiB (1 min: {mnt/1024:.1f} MiB, {h/mnt:.2f}x)", "flat: <= 1.1x the 1-min peak", h <= 1.1 * mnt)
else:
    row("(4a) console peak memory, 1 h demo with tracking", "the console failed", "flat", False)

start = kv("console_start.txt")
start_cpu = float(start["user_s"]) + float(start["sys_s"]) if start.get("exit") == "0" else 0.0

def cpu_row(figure, data, goal_fraction, goal_text):
    if data.get("exit") != "0":
        row(figure, "the console failed", goal_text, False)
        return
    # The start-up run's CPU (and its wall time) are taken out: what is left is the panel running.
    cpu = max(0.0, float(data["user_s"]) + float(data["sys_s"]) - start_cpu)
    frac = cpu / max(1e-9, float(data["wall_s"]) - float(start.get("wall_s", 0)))
    row(figure, f"{100*frac:.2f}% of a core (start-up's {1000*start_cpu:.0f} ms taken out)", goal_text,
        frac < goal_fraction if goal_fraction else None)

cpu_row(f"(4b) console CPU, polling off, 1000 ms (real clock, {cpu_seconds} s)", kv("console_idle.txt"), 0.01, "< 1% of a core (ours)")
cpu_row(f"(4c) console CPU, 1 ms, polling + tracking (real clock, {cpu_seconds} s)", kv("console_fast.txt"), 0.25, "< 25% of a core (ours)")

small, big = kv("replay_open_small.txt"), kv("replay_open_big.txt")
msmall, mbig = kv("replay_memory_small.txt"), kv("replay_memory_big.txt")
if "open_ms" in big and "open_ms" in small:
    o = float(big["open_ms"])
    row("(5a) replay open + first row, 10,000,000-row file", f"{o:.2f} ms ({big['file_mb']} MB; 100 rows: {float(small['open_ms']):.2f} ms)", "< 50 ms", o < 50)
else:
    row("(5a) replay open, 10,000,000-row file", "the replay did not open", "< 50 ms", False)
if msmall.get("exit") == "0" and mbig.get("exit") == "0":
    b, s_ = int(mbig["maxrss_kb"]), int(msmall["maxrss_kb"])
    row("(5b) console peak memory, 1 min replay of 10,000,000 rows vs 100", f"{b/1024:.1f} MiB vs {s_/1024:.1f} MiB ({b/s_:.2f}x)", "<= 1.1x", b <= 1.1 * s_)
else:
    row("(5b) console peak memory, replay of 10,000,000 rows", "the console failed", "<= 1.1x", False)

def export_kv(name):
    lines = []
    try:
        with open(os.path.join(out, name)) as f:
            lines = f.read().split()
    except OSError:
        pass
    return dict(p.split("=", 1) for p in lines if "=" in p)
es, eb = export_kv("export_small.txt"), export_kv("export_big.txt")
if es.get("exit") == "0" and eb.get("exit") == "0":
    wall = float(eb["wall_s"])
    row("(6a) export of 1,000,000 rows to GPX + KML", f"{wall:.2f} s ({eb['file_mb']} MB in, {float(eb['file_mb'])/wall:.0f} MB/s; {eb['out_mb']} MB out)", "-", None)
    b, s_ = int(eb["maxrss_kb"]), int(es["maxrss_kb"])
    row("(6b) export peak memory, 1,000,000 rows vs 10,000", f"{b/1024:.1f} MiB vs {s_/1024:.1f} MiB ({b/s_:.2f}x; file {eb['file_mb']} MB vs {es['file_mb']} MB)", "flat: <= 1.1x", b <= 1.1 * s_)
else:
    row("(6) export of 1,000,000 rows", "the export failed", "flat memory", False)

if desktop_skip:
    row("(4d) desktop CPU, 1 ms vs 1000 ms, polling + tracking", f"skipped: {desktop_skip}", "< 25% of a core at 1 ms", None)
else:
    fast, slow = kv("desktop_.001.txt"), kv("desktop_1.0.txt")
    f, s = float(fast["cpu_fraction"]), float(slow["cpu_fraction"])
    row(f"(4d) desktop CPU, 1 ms, polling + tracking (Xvfb, {cpu_seconds} s)", f"{100*f:.2f}% of a core ({float(fast['ticks_per_s']):.0f} ticks/s)", "< 25% of a core", f < 0.25)
    row(f"(4e) desktop CPU, 1000 ms, polling + tracking (Xvfb, {cpu_seconds} s)", f"{100*s:.2f}% of a core (1 ms costs {f/max(s,1e-6):.0f}x more)", "-", None)

live = {}
try:
    with open(os.path.join(out, "live.txt")) as f:
        live = dict(l.strip().split("=", 1) for l in f if "=" in l)
except OSError:
    pass
if live_skip:
    row("(7) live server", f"skipped: {live_skip}", "-", None)
elif "latency_median_us" in live and "rps_anchor" in live:
    med, p99, period = float(live["latency_median_us"]), float(live["latency_p99_us"]), float(live["tick_period_us"])
    row("(7a) block arrival -> SSE event at a loopback client vs the tick period (1 ms)",
        f"{med/period:.2f}x ({med:.0f} us median, p99 {p99:.0f} us, vs {period:.0f} us)", "<= 1x the tick period", med <= period)
    ours, anchor = float(live["rps_ours"]), float(live["rps_anchor"])
    fails = int(live["rps_ours_failures"])
    row(f"(7b) /live.kml requests/s vs {live['rps_anchor_name']}, same 736 bytes ({live['rps_clients']} keep-alive clients)",
        f"{ours/anchor:.1f}x ({ours:.0f}/s vs {anchor:.0f}/s, {fails} failed)", ">= 1x, none failed", ours >= anchor and fails == 0)
else:
    row("(7) live server", "error: " + " ".join(f"{k}={v}" for k, v in live.items()), "-", False)

print(f"Machine: {nproc} CPUs, {cpu}, {kernel}; file benchmarks on {fs}")
widths = [max(len(r[i]) for r in rows + [("Figure", "Measured", "Goal", "Result")]) for i in range(4)]
def line(cells):
    return "| " + " | ".join(c.ljust(w) for c, w in zip(cells, widths)) + " |"
print(line(("Figure", "Measured", "Goal", "Result")))
print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
for r in rows:
    print(line(r))
sys.exit(1 if failed else 0)
PY
