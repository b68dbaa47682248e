#!/usr/bin/env bash
# Builds a Release tree, runs every measurement of the project and prints one table: each figure,
# what was measured, its goal and whether it was met. Exits 1 when a goal is missed.
#
#   bench/run.sh                   BUILD_DIR=... to choose the build folder (default build-bench)
#                                  VANTREL_BENCH_DIR=... where the file benchmarks write (default:
#                                  the system's temporary folder; its file system matters)
#
# Needs: cmake, ninja, a C++20 compiler, Google Benchmark (Debian: libbenchmark-dev), python3, a
# static C library for the start-up's floor (libc6-dev).
# The desktop figures also need wxWidgets (libwxgtk3.2-dev) and Xvfb (xvfb), the live server's
# wrk and nginx (wrk, nginx-light: only its binary is run, from its own configuration under the
# build folder), and the tick figures (7e) to (7h) the live server's tests (libgtest-dev,
# libboost-dev); without them those rows say why they were skipped.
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
# The tick tests beside hostile clients, whose figures (7e) to (7h) are; the tests themselves
# hold only bounds that no healthy machine comes near.
TICK_TESTS="$BUILD_DIR/tests/liveserver/vantrel_liveserver_tick_tests"
if grep -q "^build tests/liveserver/vantrel_liveserver_tick_tests[ :]" "$BUILD_DIR/build.ninja"; then
  TARGETS+=(vantrel_liveserver_tick_tests)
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

# (7) the live server: block arrival to its event at 32 streams against the tick period; /live.kml
# requests per second against nginx (4 workers, the same 736 bytes, its own configuration on
# loopback, run by hand under the build folder, never the system's service) at 1, 8 and 64
# connections with wrk; resident memory with 500 idle connections against idle; the 1 ms tick
# with 256 aircraft reported every block against none; a good client's
# /position.json beside 500 connections that pipeline and never read.
LIVE_SKIP=""
if ! grep -q "^build bench/vantrel_bench_live:" "$BUILD_DIR/build.ninja"; then
  LIVE_SKIP="the live server is not built (Debian: libboost-dev)"
elif ! command -v wrk >/dev/null || ! command -v nginx >/dev/null; then
  LIVE_SKIP="wrk or nginx is not installed (Debian: wrk, nginx-light)"
else
  cmake --build "$BUILD_DIR" --target vantrel_bench_live >/dev/null
  LIVE="$BUILD_DIR/bench/vantrel_bench_live"
  "$LIVE" --latency 5 --streams 32 >"$OUT/live_latency.txt" 2>&1 || true
  "$LIVE" --idle-memory 500 >"$OUT/live_memory.txt" 2>&1 || true
  "$LIVE" --traffic 5 --aircraft 256 >"$OUT/live_traffic.txt" 2>&1 || true
  "$LIVE" --pipeliners 500 >"$OUT/live_pipeliners.txt" 2>&1 || true

  NGINX_DIR="$BUILD_DIR/bench-nginx"
  rm -rf "$NGINX_DIR" && mkdir -p "$NGINX_DIR/static" "$NGINX_DIR/tmp"
  "$LIVE" --write-doc "$NGINX_DIR/static/live.kml"
  NGINX_PORT="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
  cat >"$NGINX_DIR/nginx.conf" <<NGINX
worker_processes 4;
daemon off;
pid $NGINX_DIR/nginx.pid;
error_log $NGINX_DIR/error.log;
$([ "$(id -u)" -eq 0 ] && echo "user root;")
events { worker_connections 1024; }
http {
  access_log off;
  keepalive_requests 1000000;
  client_body_temp_path $NGINX_DIR/tmp; proxy_temp_path $NGINX_DIR/tmp; fastcgi_temp_path $NGINX_DIR/tmp;
  uwsgi_temp_path $NGINX_DIR/tmp; scgi_temp_path $NGINX_DIR/tmp;
  types { application/vnd.google-earth.kml+xml kml; }
  server { listen 127.0.0.1:$NGINX_PORT; root $NGINX_DIR/static; }
}
NGINX
  # At the priority the server's threads take (nice 10), so that both meet the machine alike.
  nice -n 10 nginx -p "$NGINX_DIR" -c "$NGINX_DIR/nginx.conf" &
  NGINX_PID=$!
  "$LIVE" --serve 120 >"$WORK/serve.txt" 2>&1 &
  SERVE_PID=$!
  for _ in $(seq 50); do grep -q '^port=' "$WORK/serve.txt" && break; sleep 0.1; done
  OUR_PORT="$(sed -n 's/^port=//p' "$WORK/serve.txt")"
  sleep 0.5
  # One wrk run: requests/s and the 99th percentile in ms, as key=value pairs.
  wrk_row() {
    local name="$1" connections="$2" port="$3" threads
    threads=$(( connections < 4 ? connections : 4 ))
    wrk -t"$threads" -c"$connections" -d5s --latency "http://127.0.0.1:$port/live.kml" >"$WORK/wrk.txt" 2>&1 || true
    python3 - "$WORK/wrk.txt" "$name" "$connections" <<'PYWRK'
import re, sys
text = open(sys.argv[1]).read()
rps = re.search(r"Requests/sec:\s+([0-9.]+)", text)
p99 = re.search(r"\s99%\s+([0-9.]+)(us|ms|s)", text)
errors = re.search(r"Non-2xx or 3xx responses: (\d+)", text)
scale = {"us": 0.001, "ms": 1.0, "s": 1000.0}
print(f"{sys.argv[2]}_rps_{sys.argv[3]}={rps.group(1) if rps else 0}",
      f"{sys.argv[2]}_p99ms_{sys.argv[3]}={float(p99.group(1)) * scale[p99.group(2)] if p99 else 0:.3f}",
      f"{sys.argv[2]}_bad_{sys.argv[3]}={errors.group(1) if errors else 0}")
PYWRK
  }
  : >"$OUT/live_rps.txt"
  if [ -n "$OUR_PORT" ]; then
    for connections in 1 8 64; do
      # Side by side, each in turn, so that what else the machine does weighs on both alike.
      wrk_row ours "$connections" "$OUR_PORT" | tr ' ' '\n' >>"$OUT/live_rps.txt"
      wrk_row nginx "$connections" "$NGINX_PORT" | tr ' ' '\n' >>"$OUT/live_rps.txt"
    done
  fi
  kill "$SERVE_PID" "$NGINX_PID" 2>/dev/null || true
  wait "$SERVE_PID" "$NGINX_PID" 2>/dev/null || true
fi

# (7e) to (7h): the panel ticking every millisecond beside a flood of requests, and beside 500
# silent connections and 32 streams that never read; each test alternates or repeats its quiet
# phase, so that what else the machine does weighs on both sides alike.
TICK_SKIP=""
if [ ! -x "$TICK_TESTS" ]; then
  TICK_SKIP="the live server's tests are not built (Debian: libboost-dev, libgtest-dev)"
else
  (cd "$WORK" && "$TICK_TESTS" --gtest_filter='TickingServerTest.*' --gtest_output="json:$OUT/tick.json" \
    >"$OUT/tick.txt" 2>&1) || true
fi
# (8) start-up against a static C program, and the libraries each command loads.
bash "$ROOT/bench/startup.sh" "$VANTREL" "$OUT/startup.txt"

FS_TYPE="$(df --output=fstype "${VANTREL_BENCH_DIR:-${TMPDIR:-/tmp}}" 2>/dev/null | tail -1 | tr -d " " || echo unknown)"
CPU_MODEL="$(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //')"

python3 - "$OUT" "$(nproc)" "$CPU_MODEL" "$(uname -sr)" "$FS_TYPE" "$DESKTOP_SKIP" "$CPU_SECONDS" "$LIVE_SKIP" \
  "$TICK_SKIP" <<'PY'
import json, sys, os
out, nproc, cpu, kernel, fs, desktop_skip, cpu_seconds, live_skip, tick_skip = sys.argv[1:10]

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
    row("(6b) export peak memory, 1,000,000 rows vs 10,000", f"{b/1024:.1f} MiB vs {s_/1024:.1f} MiB ({b/s_:.2f}x; file {eb['file_mb']} MB vs {es['file_mb']} MB)", "flat: <= 1.1x; < 8 MiB", b <= 1.1 * s_ and b < 8 * 1024)
else:
    row("(6) export of 1,000,000 rows", "the export failed", "flat memory", False)

if desktop_skip:
    row("(4d) desktop CPU, 1 ms vs 1000 ms, polling + tracking", f"skipped: {desktop_skip}", "< 25% of a core at 1 ms", None)
else:
    fast, slow = kv("desktop_.001.txt"), kv("desktop_1.0.txt")
    f, s = float(fast["cpu_fraction"]), float(slow["cpu_fraction"])
    row(f"(4d) desktop CPU, 1 ms, polling + tracking (Xvfb, {cpu_seconds} s)", f"{100*f:.2f}% of a core ({float(fast['ticks_per_s']):.0f} ticks/s)", "< 25% of a core", f < 0.25)
    row(f"(4e) desktop CPU, 1000 ms, polling + tracking (Xvfb, {cpu_seconds} s)", f"{100*s:.2f}% of a core (1 ms costs {f/max(s,1e-6):.0f}x more)", "-", None)

def kvlines(path):
    try:
        with open(os.path.join(out, path)) as f:
            return dict(l.strip().split("=", 1) for l in f if "=" in l)
    except OSError:
        return {}

if live_skip:
    row("(7) live server", f"skipped: {live_skip}", "-", None)
else:
    lat, rps, mem = kvlines("live_latency.txt"), kvlines("live_rps.txt"), kvlines("live_memory.txt")
    traffic = kvlines("live_traffic.txt")
    pipe = kvlines("live_pipeliners.txt")
    if "latency_p99_us" in lat:
        med, p99, period = float(lat["latency_median_us"]), float(lat["latency_p99_us"]), float(lat["tick_period_us"])
        row(f"(7a) block arrival -> its /events message, {lat['latency_streams']} loopback streams, vs the tick period (1 ms)",
            f"p99 {p99/period:.2f}x ({p99:.0f} us; median {med:.0f} us; period {period:.0f} us)", "p99 < 1 tick period", p99 < period)
    else:
        row("(7a) block arrival -> /events message", "error: " + " ".join(f"{k}={v}" for k, v in lat.items()), "-", False)
    for connections, goal in ((1, 1.0), (8, 1.0), (64, 0.8)):
        ours, anchor = float(rps.get(f"ours_rps_{connections}", 0)), float(rps.get(f"nginx_rps_{connections}", 0))
        bad = int(rps.get(f"ours_bad_{connections}", 0))
        if ours <= 0 or anchor <= 0:
            row(f"(7b) /live.kml requests/s vs nginx, {connections} connections", "error: no figure", f">= {goal}x", False)
            continue
        row(f"(7b) /live.kml requests/s vs nginx (4 workers), same 736 bytes, {connections} keep-alive connections (wrk)",
            f"{ours/anchor:.2f}x ({ours:,.0f}/s vs {anchor:,.0f}/s, {bad} not 200)", f">= {goal}x, all 200", ours >= goal * anchor and bad == 0)
    p99 = float(rps.get("ours_p99ms_64", 0))
    row("(7c) /live.kml p99 at 64 connections", f"{p99:.2f} ms (nginx {float(rps.get('nginx_p99ms_64', 0)):.2f} ms)", "< 5 ms", 0 < p99 < 5)
    if "memory_idle_kb" in mem:
        idle, held = int(mem["memory_idle_kb"]), int(mem["memory_held_kb"])
        row(f"(7d) server resident memory, {mem['memory_connections']} idle connections vs none",
            f"{held/idle:.2f}x ({held/1024:.1f} MiB vs {idle/1024:.1f} MiB)", "< 2x", held < 2 * idle)
    else:
        row("(7d) server resident memory", "error: " + " ".join(f"{k}={v}" for k, v in mem.items()), "< 2x", False)
    if "pipeliners_max_ms" in pipe:
        slowest, failed_n = float(pipe["pipeliners_max_ms"]), int(pipe["pipeliners_failed"])
        row(f"(7j) /position.json beside {pipe['pipeliners']} connections pipelining 8 GET / that never read (200 requests)",
            f"slowest {slowest:.1f} ms (median {float(pipe['pipeliners_median_ms']):.1f} ms; the first, at their arrival, "
            f"{float(pipe['pipeliners_first_ms']):.1f} ms; {failed_n} not 200)",
            "< 100 ms, all 200", slowest < 100 and failed_n == 0)
    else:
        row("(7j) /position.json beside pipelining non-readers", "error: " + " ".join(f"{k}={v}" for k, v in pipe.items()), "< 100 ms", False)

def tick_tests():
    """{test name: its recorded properties and result}, from the tick tests' JSON report."""
    try:
        with open(os.path.join(out, "tick.json")) as f:
            report = json.load(f)
    except (OSError, ValueError):
        return {}
    return {t["name"]: t for suite in report.get("testsuites", []) for t in suite.get("testsuite", [])}

if tick_skip:
    row("(7e) tick rate beside hostile clients", f"skipped: {tick_skip}", "-", None)
else:
    ticks = tick_tests()
    flood = ticks.get("FloodOfRequestsLeavesTheTickRateAlone", {})
    slow = ticks.get("SlowClientsCostABoundedAmountAndHoldNobodyUp", {})
    def failed_test(t):
        return " (the test FAILED)" if t.get("failures") else ""
    if "tick_ratio" in flood:
        r = float(flood["tick_ratio"])
        row("(7e) 1 ms tick rate under 64 keep-alive connections asking for / vs alone (3 s or more each, alternated)",
            f"{r:.3f}x{failed_test(flood)}", "0.9x to 1.1x", 0.9 < r < 1.1)
    else:
        row("(7e) 1 ms tick rate under a flood of requests", "error: the test did not run", "0.9x to 1.1x", False)
    if "tick_ratio" in slow:
        r, ms, reopen = float(slow["tick_ratio"]), float(slow["slowest_position_ms"]), float(slow["reopen_ms"])
        row("(7f) 1 ms tick rate beside 500 silent connections and 32 streams that never read vs alone",
            f"{r:.3f}x{failed_test(slow)}", "0.9x to 1.1x", 0.9 < r < 1.1)
        row("(7g) slowest /position.json (a new connection every 10 ms) beside those clients", f"{ms:.1f} ms",
            "< 50 ms", ms < 50)
        row("(7h) a stream its client closes: its slot open again, with every slot taken", f"{reopen:.1f} ms",
            "< 1000 ms", reopen < 1000)
    else:
        row("(7f) 1 ms tick rate beside slow clients", "error: the test did not run", "0.9x to 1.1x", False)
if not live_skip:
    if "traffic_1_period_us" in traffic:
        p0, p1 = float(traffic["traffic_0_period_us"]), float(traffic["traffic_1_period_us"])
        w0, w1 = float(traffic["traffic_0_work_us"]), float(traffic["traffic_1_work_us"])
        row(f"(7i) 1 ms tick with {traffic['traffic_aircraft']} aircraft reported every block (one /events stream) vs none",
            f"period {p1/p0:.2f}x ({p1:.0f} us vs {p0:.0f} us; tick work {w1:.0f} us vs {w0:.0f} us)", "<= 1.1x the period", p1 <= 1.1 * p0)
    else:
        row("(7i) tick with traffic", "error: " + " ".join(f"{k}={v}" for k, v in traffic.items()), "<= 1.1x", False)
st = kvlines("startup.txt")
if "version_ms" in st:
    floor, floor_line = float(st["floor_ms"]), float(st["floor_line_ms"])
    v, e, c = float(st["version_ms"]), float(st["export_ms"]), float(st["console_ms"])
    row(f"(8a) start-up: `--version` vs a static C program (medians of {st['runs']})", f"{v/floor:.2f}x ({v:.2f} ms vs {floor:.2f} ms)", "<= 3x", v <= 3 * floor)
    row(f"(8b) start-up: `export` of a 100-row file vs the static C program", f"{e/floor:.2f}x ({e:.2f} ms vs {floor:.2f} ms)", "<= 3x", e <= 3 * floor)
    row(f"(8c) start-up: console panel (`--headless`) to its first line", f"{c:.2f} ms (the static program's line: {floor_line:.2f} ms)", "< 10 ms", c < 10)
    libraries = ", ".join(f"{k} {st[k + '_libraries']}" for k in ("version", "console", "export"))
    toolkit = ", ".join(st[k + "_toolkit"] for k in ("version", "console", "export") if st[k + "_toolkit"] != "-")
    row("(8d) shared libraries loaded: `--version`, console, `export`", f"{libraries}; toolkit: {toolkit or 'none'}", "no GUI library", not toolkit)
else:
    row("(8) start-up", "bench/startup.sh gave no figures", "-", False)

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
