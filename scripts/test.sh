#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite in four stages: a normal build, a build under
# AddressSanitizer and UndefinedBehaviorSanitizer, a Windows cross build under Wine, and each fuzz
# target for a few seconds. Our own code builds with warnings as errors. Every stage runs even
# when an earlier one fails; the end is a summary of each stage and every skipped test with its
# reason. The run fails when a stage fails or a test skipped for want of something the project's
# packages provide. Full logs: build/logs/.
#   VANTREL_JOBS=N   parallel jobs (default: every core)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
logs="$root/build/logs"
jobs="${VANTREL_JOBS:-$(nproc 2>/dev/null || echo 2)}"
# shellcheck source=scripts/stage.sh
source "$root/scripts/stage.sh"
mkdir -p "$logs"

package_sets=(run test windows fuzz)
VANTREL_DEPS_LOG="$logs/deps.log" bash "$root/scripts/deps.sh" "${package_sets[@]}"

stage_names=("normal build" "sanitizer build" "Windows build under Wine" "fuzz")
stage_results=()
stage_files=()
started_all=$SECONDS

# Records stage I's result: "ok" or "failed", and its JUnit report (or "").
record() { stage_results[$1]="$2"; stage_files[$1]="$3"; }

run_stage() {
  local i="$1"
  local started=$SECONDS status=0
  phase "testing: ${stage_names[$i]} $((i + 1))/${#stage_names[@]}"
  case "$i" in
    0)
      { configure_and_build normal "$root/build/test" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTREL_WERROR=ON &&
        run_ctest normal "$root/build/test"; } || status=$?
      record 0 "$([ $status -eq 0 ] && echo ok || echo failed)" "$logs/normal-junit.xml" ;;
    1)
      { configure_and_build sanitize "$root/build/sanitize" -DCMAKE_BUILD_TYPE=Debug -DVANTREL_SANITIZE=ON \
          -DVANTREL_BENCH=OFF -DVANTREL_WERROR=ON &&
        run_ctest sanitize "$root/build/sanitize"; } || status=$?
      record 1 "$([ $status -eq 0 ] && echo ok || echo failed)" "$logs/sanitize-junit.xml" ;;
    2)
      VANTREL_DEPS_CHECKED=1 VANTREL_LOG_DIR="$logs" VANTREL_JOBS="$jobs" \
        bash "$root/scripts/test-windows.sh" "$root/build/windows" || status=$?
      record 2 "$([ $status -eq 0 ] && echo ok || echo failed)" "$logs/windows-junit.xml" ;;
    3)
      phase "  building and running each fuzz target for 10 s"
      BUILD_DIR="$root/build/fuzz" VANTREL_DEPS_CHECKED=1 VANTREL_WERROR=ON VANTREL_JOBS="$jobs" logged "$logs/fuzz.log" \
        bash "$root/tests/fuzz/run.sh" 10 || status=$?
      record 3 "$([ $status -eq 0 ] && echo ok || echo failed)" "" ;;
  esac
  phase "  ${stage_names[$i]}: $([ $status -eq 0 ] && echo passed || echo FAILED) in $((SECONDS - started)) s"
}

for i in "${!stage_names[@]}"; do
  run_stage "$i"
done

# The summary.
provided="$(bash "$root/scripts/deps.sh" --list "${package_sets[@]}")"
failed=0
total_passed=0
total_failed=0
total_skipped=0
skip_lines=()
bad_skips=()
phase ""
phase "summary ($(( (SECONDS - started_all) / 60 )) min $(( (SECONDS - started_all) % 60 )) s; logs in $logs):"
for i in "${!stage_names[@]}"; do
  name="${stage_names[$i]}"
  result="${stage_results[$i]}"
  [ "$result" = ok ] || failed=1
  if [ "$i" -eq 3 ]; then
    targets="$(grep -c '^== fuzz_' "$logs/fuzz.log" 2>/dev/null || true)"
    targets="${targets:-0}"
    broken="$(grep -c '^fuzz_.* FAILED:' "$logs/fuzz.log" 2>/dev/null || true)"
    broken="${broken:-0}"
    printf '  %-26s %s target%s passed, %s failed, 0 skipped%s\n' "$name" "$((targets - broken))" \
      "$([ $((targets - broken)) -eq 1 ] || echo s)" "$broken" \
      "$([ "$result" = ok ] || echo " - FAILED")"
    total_passed=$((total_passed + targets - broken))
    total_failed=$((total_failed + broken))
    continue
  fi
  counts="$(junit_counts "${stage_files[$i]}")"
  if [ -z "$counts" ]; then
    printf '  %-26s FAILED before its tests ran (see its logs)\n' "$name"
    continue
  fi
  read -r passed failures skipped <<<"$counts"
  total_passed=$((total_passed + passed))
  total_failed=$((total_failed + failures))
  total_skipped=$((total_skipped + skipped))
  printf '  %-26s %s passed, %s failed, %s skipped%s\n' "$name" "$passed" "$failures" "$skipped" \
    "$([ "$result" = ok ] || echo " - FAILED")"
  while IFS=$'\t' read -r test reason; do
    [ -n "$test" ] || continue
    skip_lines+=("  $name: $test: $reason")
    # A reason that names a package the README's commands install is a fault, not a skip.
    while read -r package; do
      if printf '%s\n' "$reason" | grep -qiwF -- "$package"; then
        bad_skips+=("  $name: $test skipped for want of $package, which the project's packages provide")
        break
      fi
    done <<<"$provided"
  done < <(junit_skips "${stage_files[$i]}")
done
if [ ${#skip_lines[@]} -gt 0 ]; then
  phase "skipped tests:"
  printf '%s\n' "${skip_lines[@]}"
else
  phase "no test skipped"
fi
if [ ${#bad_skips[@]} -gt 0 ]; then
  phase "FAILED: tests skipped for something the project installs:"
  printf '%s\n' "${bad_skips[@]}"
  failed=1
fi
[ "$failed" -eq 0 ] && phase "all stages passed" || phase "FAILED"
# The closing line, in the plain form test runners end with (every stage's tests, a fuzz target
# counted as one).
echo "total: $total_passed passed, $total_failed failed, $total_skipped skipped"
exit "$failed"
