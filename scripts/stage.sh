# Sourced by the set-up and test scripts: a line per phase, commands whose full output goes to a
# log in the build folder, and ctest's JUnit report read back into counts and skip reasons.
# Needs: root (the repository), logs (the log folder), jobs (parallel jobs).

# Prints a phase line.
phase() { printf '%s\n' "$*"; }

# Reads a command's output on standard input and prints, as each line arrives: a line for every
# tenth of the way when the output shows ninja's "[n/N]" or ctest's "n/N Test" progress, the
# "== what" phase lines of a nested script (the fuzz targets), and a line when nothing was said for
# VANTREL_HEARTBEAT seconds (default 15) so that no stage stays silent. Plain bash, a line at a
# time: an awk in a pipe (Debian's mawk) reads its input in blocks and would print in bursts.
progress_filter() {
  local every="${VANTREL_HEARTBEAT:-15}" started=$SECONDS said=$SECONDS
  local line="" part n=0 total=0 max_total=0 step shown=0 at="" status=0
  while :; do
    if IFS= read -r -t 1 part; then
      line+="$part"
    else
      status=$?
      line+="$part"
      # A time-out keeps what came of an unfinished line; anything else is the end of the input.
      if [ "$status" -le 128 ]; then
        [ -n "$line" ] || break
        status=eof
      elif [ $((SECONDS - said)) -ge "$every" ]; then
        printf '    ... still running after %d s%s\n' $((SECONDS - started)) "${at:+ (at $at)}"
        said=$SECONDS
        continue
      else
        continue
      fi
    fi
    total=0
    if [[ "$line" =~ ^\[([0-9]+)/([0-9]+)\] ]] || [[ "$line" =~ ^\ *([0-9]+)/([0-9]+)\ Test ]]; then
      n="${BASH_REMATCH[1]}"; total="${BASH_REMATCH[2]}"
    elif [[ "$line" == "== "* ]]; then
      printf '    %s\n' "${line#== }"
      said=$SECONDS
    fi
    # A nested build (an external project) counts its own steps: follow the largest count.
    if [ "$total" -gt 0 ] && [ "$total" -ge "$max_total" ]; then
      max_total="$total"
      at="$n/$total"
      step=$((n * 10 / total))
      if [ "$step" -gt "$shown" ]; then
        printf '    %d%% (%d/%d)\n' $((step * 10)) "$n" "$total"
        shown="$step"; said=$SECONDS
      fi
    fi
    line=""
    [ "$status" != eof ] || break
  done
}

# Runs COMMAND... with its output in LOG and progress_filter's lines on standard output. On
# failure prints the end of the log and its path (only the path with LOGGED_TAIL=0) and returns
# the command's status.
logged() {
  local log="$1"; shift
  mkdir -p "$(dirname "$log")"
  local status
  set +e
  "$@" 2>&1 | tee "$log" | progress_filter
  status="${PIPESTATUS[0]}"
  set -e
  if [ "$status" -ne 0 ] && [ "${LOGGED_TAIL:-1}" = 1 ]; then
    echo "    failed (exit $status); the end of $log:" >&2
    tail -n 40 "$log" | sed 's/^/    | /' >&2
  elif [ "$status" -ne 0 ]; then
    echo "    failed (exit $status); the whole output is in $log" >&2
  fi
  return "$status"
}

# Configures and builds DIR with the CMake arguments that follow; logs in $logs/NAME-*.log.
configure_and_build() {
  local name="$1" dir="$2"; shift 2
  phase "  configuring $dir"
  logged "$logs/$name-configure.log" cmake -S "$root" -B "$dir" -G Ninja "$@" || return
  phase "  building ($jobs job$([ "$jobs" = 1 ] || echo s))"
  logged "$logs/$name-build.log" cmake --build "$dir" -j "$jobs" || return
}

# Runs DIR's tests with ctest; the JUnit report goes to $logs/NAME-junit.xml, the output to
# $logs/NAME-test.log. Each failed test's output is printed (its last 60 lines). Every test made
# through tests/CMakeLists.txt has a time limit of its own; --timeout is the limit of any other.
run_ctest() {
  local name="$1" dir="$2" status=0; shift 2
  phase "  running the tests"
  rm -f "$logs/$name-junit.xml"
  LOGGED_TAIL=0 logged "$logs/$name-test.log" ctest --test-dir "$dir" --output-on-failure -j "$jobs" \
    --timeout 300 --output-junit "$logs/$name-junit.xml" "$@" || status=$?
  [ "$status" -eq 0 ] || junit_failures "$logs/$name-junit.xml" >&2
  return "$status"
}

# Prints each failed test of a ctest JUnit report with the end of its output.
junit_failures() {
  [ -f "$1" ] || return 0
  awk '
    function unescape(s) {
      gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s); gsub(/&apos;/, "\047", s)
      gsub(/&amp;/, "\\&", s); return s
    }
    /<testcase / {
      name = $0; sub(/.* name="/, "", name); sub(/".*/, "", name)
      status = $0; sub(/.* status="/, "", status); sub(/".*/, "", status)
      failed = (status == "fail"); n = 0; next
    }
    /<\/testcase>/ {
      if (failed) {
        printf "    FAILED %s:\n", unescape(name)
        for (i = (n > 60 ? n - 59 : 1); i <= n; i++) printf "    | %s\n", unescape(out[i])
      }
      failed = 0; next
    }
    failed && /^[\t ]*<failure / { next }
    failed { line = $0; sub(/^[\t ]*<system-out>/, "", line); sub(/<\/system-out>.*/, "", line); out[++n] = line }' "$1"
}

# Prints "PASSED FAILED SKIPPED" for a ctest JUnit report (nothing when it is missing).
junit_counts() {
  [ -f "$1" ] || return 0
  awk '
    /<testcase / {
      status = $0; sub(/.* status="/, "", status); sub(/".*/, "", status)
      if (status == "run") passed++
      else if (status == "fail") failed++
      else if (status == "notrun" || status == "disabled") pending = 1
      inside = 1; skippedTag = 0
    }
    /<skipped / { skippedTag = 1 }
    /<\/testcase>/ || /<testcase .*\/>/ {
      if (pending) { if (skippedTag || status == "disabled") skipped++; else failed++ }
      pending = 0
    }
    END { printf "%d %d %d\n", passed, failed, skipped }' "$1"
}

# Prints "TEST<TAB>REASON" for every skipped test of a ctest JUnit report. The reason is
# GoogleTest's skip message, else the last line the test printed, else ctest's own.
junit_skips() {
  [ -f "$1" ] || return 0
  awk '
    function unescape(s) {
      gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s); gsub(/&apos;/, "\047", s)
      gsub(/&amp;/, "\\&", s); return s
    }
    function finish() {
      if (skipped) {
        reason = gtestReason != "" ? gtestReason : (lastLine != "" ? lastLine : message)
        printf "%s\t%s\n", name, unescape(reason)
      }
      skipped = 0
    }
    /<testcase / {
      name = $0; sub(/.* name="/, "", name); sub(/".*/, "", name); name = unescape(name)
      status = $0; sub(/.* status="/, "", status); sub(/".*/, "", status)
      skipped = (status == "disabled"); message = status; gtestReason = ""; lastLine = ""; afterSkip = 0
      next
    }
    /<skipped / { skipped = 1; message = $0; sub(/.* message="/, "", message); sub(/".*/, "", message); next }
    /<\/testcase>/ { finish(); next }
    {
      line = $0; sub(/^[\t ]*<system-out>/, "", line); sub(/<\/system-out>.*/, "", line)
      if (afterSkip && gtestReason == "" && line != "" && line !~ /^\[  SKIPPED \]/) gtestReason = line
      if (line ~ /: Skipped$/) afterSkip = 1
      if (line ~ /^\[  SKIPPED \]/) afterSkip = 0
      if (line != "" && line !~ /^\[/) lastLine = line
    }' "$1"
}
