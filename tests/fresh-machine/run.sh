#!/usr/bin/env bash
# The README's claim, checked on a fresh machine: makes a minimal Debian 12 root with debootstrap
# (only git added), clones this repository's committed HEAD into it and runs the README's two
# commands there exactly as written, twice, each time in a fresh copy of that root:
#   as root: start.sh (on an empty standard input), then test.sh;
#   as a plain user: each command first stops before building with one complete apt-get line;
#   root runs that line; the user runs the command again, which then builds (and runs or tests).
# Every command runs with the npm registry unreachable (npm_config_registry at a closed local port,
# no proxy): the build must not need it. Reports each command's time and the number of packages
# it installed (counted with dpkg), and fails when that is not the number deps.sh printed, when
# start.sh brings node or npm, or when a command fails. Needs root, debootstrap (apt-get install
# debootstrap) and about 6 GB in the work folder; the packages come from the Debian mirror this
# machine's apt uses.
#   tests/fresh-machine/run.sh [WORK-DIR]     (default build/fresh-machine)
#   KEEP_BASE=1      reuse the debootstrap result of an earlier run (WORK-DIR/base.tar)
#   COMMANDS="start test"   which of the README's commands to run (default both; test needs start's)
#   WHO="root user"  which runs to make (default both)
#   VANTREL_JOBS=N   passed on to the commands (parallel jobs; default every core)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work="${1:-$root/build/fresh-machine}"
work="$(mkdir -p "$work" && cd "$work" && pwd)"
target="$work/root"
user=newcomer

if [ "$(id -u)" -ne 0 ]; then
  echo "fresh-machine: needs root (debootstrap, chroot, mounts)" >&2
  exit 2
fi
command -v debootstrap >/dev/null || { echo "fresh-machine: needs debootstrap (apt-get install debootstrap)" >&2; exit 2; }

# The mirror this machine's apt uses (deb822 "URIs:" or a one-line "deb" entry).
mirror="$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null |
  awk '/^URIs:/ && $2 !~ /security/ { print $2; exit } /^deb / && $0 !~ /security/ { for (i = 2; i <= NF; i++) if ($i ~ /^(http|https|file):/) { print $i; exit } }' || true)"
mirror="${mirror:-http://deb.debian.org/debian}"

mounted=()
cleanup() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[$i]}" 2>/dev/null || true; done
}
trap cleanup EXIT
mount_in() { mkdir -p "$target$2"; mount "${@:3}" "$1" "$target$2"; mounted+=("$target$2"); }

report=()
say() { printf 'fresh-machine: %s\n' "$*"; }
# The environment of every command in the root: a closed local port as the npm registry and no
# proxy, so that a build that reached for npm would fail.
no_network=(npm_config_registry=http://127.0.0.1:9/ NPM_CONFIG_REGISTRY=http://127.0.0.1:9/)
# The number of packages installed in the root.
package_count() { chroot "$target" dpkg-query -W -f='${db:Status-Abbrev}\n' | grep -c '^ii' || true; }
# Runs COMMAND in the root as WHO (root or the plain user) in FOLDER; its output goes to the
# terminal and to LOG; prints and records the time it took and the packages it installed.
# Returns the command's status; LAST_ADDED holds the number of packages.
timed() {
  local what="$1" who="$2" folder="$3" log="$4" command="$5" started status before
  say "$what: $command"
  before="$(package_count)"
  started=$SECONDS
  set +e
  if [ "$who" = root ]; then
    chroot "$target" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
      TERM=dumb "${no_network[@]}" ${VANTREL_JOBS:+VANTREL_JOBS=$VANTREL_JOBS} bash -c "cd $folder && $command" </dev/null 2>&1 | tee "$log"
  else
    chroot "$target" /usr/bin/env -i HOME="/home/$user" PATH=/usr/local/bin:/usr/bin:/bin:/usr/games TERM=dumb \
      "${no_network[@]}" ${VANTREL_JOBS:+VANTREL_JOBS=$VANTREL_JOBS} setpriv --reuid="$user" --regid="$user" --init-groups \
      bash -c "cd $folder && $command" </dev/null 2>&1 | tee "$log"
  fi
  status="${PIPESTATUS[0]}"
  set -e
  LAST_ADDED=$(($(package_count) - before))
  report+=("$(printf '%-52s exit %-3s %4d packages %3d min %02d s' "$what" "$status" "$LAST_ADDED" \
    $(((SECONDS - started) / 60)) $(((SECONDS - started) % 60)))")
  return "$status"
}

# Checks that a plain user's run stopped with one complete apt-get line (and no sudo form, since
# a minimal Debian has no sudo).
check_package_message() {
  local log="$1" lines line
  lines="$(grep -c '^  apt-get install -y ' "$log" || true)"
  if [ "$lines" != 1 ] || grep -q sudo "$log"; then
    say "FAILED: $log does not hold exactly one apt-get line without sudo"
    return 1
  fi
  line="$(grep '^  apt-get install -y ' "$log")"
  if [[ "${line#  }" == *"  "* ]]; then
    say "FAILED: double blank in: $line"
    return 1
  fi
  if grep -qE '^-- |^\[[0-9]+/[0-9]+\]|^ *(configuring|building)' "$log"; then
    say "FAILED: $log shows a build before the package check"
    return 1
  fi
}

# Checks that the count deps.sh printed in LOG ("deps: N packages installed", with ", M upgraded"
# when apt upgraded some it needed) is the number of new packages dpkg counted (ADDED); no such
# line is right only when nothing was installed.
check_count() {
  local log="$1" added="$2" printed
  printed="$(sed -n 's/^deps: \([0-9]*\) packages\{0,1\} installed\(, [0-9]* upgraded\)\{0,1\}$/\1/p' "$log" | tail -1)"
  if [ "${printed:-0}" != "$added" ]; then
    say "FAILED: $log says ${printed:-nothing} packages installed; dpkg counts $added"
    return 1
  fi
}

# Checks that the root holds neither node nor npm.
check_no_node() {
  local package
  for package in nodejs npm; do
    if chroot "$target" dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
      say "FAILED: $1 installed $package"
      return 1
    fi
  done
}

# Removes the root, never while anything is still mounted below it (its /dev is this machine's).
remove_root() {
  if awk -v t="$target" '$2 == t || index($2, t "/") == 1 { found = 1 } END { exit !found }' /proc/self/mounts; then
    say "FAILED: something is still mounted below $target; not removing it"
    exit 1
  fi
  rm -rf "$target"
}

# Makes a fresh root from base.tar: mounts, the plain user, and a clone of HEAD in each home.
fresh_root() {
  cleanup
  mounted=()
  remove_root
  mkdir -p "$target"
  tar -C "$target" -xf "$work/base.tar"
  cp /etc/resolv.conf "$target/etc/resolv.conf" 2>/dev/null || true
  # The same apt settings as this machine (a mirror may need them, e.g. for an old snapshot).
  printf 'deb %s bookworm main\n' "$mirror" >"$target/etc/apt/sources.list"
  # The root is a mount of its own, as on a real machine (a test that makes its mounts private
  # needs one at /).
  mount --bind "$target" "$target"
  mounted+=("$target")
  mount_in proc /proc -t proc
  mount_in sysfs /sys -t sysfs
  mount_in /dev /dev --bind
  # What is mounted below the root's /dev must not reach this machine's /dev.
  mount --make-rslave "$target/dev"
  mount_in tmpfs /dev/shm -t tmpfs
  mount_in tmpfs /tmp -t tmpfs
  chroot "$target" useradd --create-home --shell /bin/bash "$user"
  local clone
  for clone in "$target/root/vantrel" "$target/home/$user/vantrel"; do
    git clone --quiet --no-hardlinks "$root" "$clone"
    git -C "$clone" checkout --quiet "$head"
  done
  chroot "$target" chown -R "$user:$user" "/home/$user/vantrel"
}

head="$(git -C "$root" rev-parse HEAD)"
commands="${COMMANDS:-start test}"
say "work folder $work, mirror $mirror, commit $(git -C "$root" rev-parse --short HEAD)"
say "this machine: $(nproc) cores, $(free -g | awk '/^Mem:/ {print $2}') GiB, $(. /etc/os-release && echo "$PRETTY_NAME"), jobs ${VANTREL_JOBS:-every core}"
started_all=$SECONDS
remove_root
if [ "${KEEP_BASE:-0}" = 1 ] && [ -f "$work/base.tar" ]; then
  say "reusing the Debian 12 root of an earlier run"
else
  say "debootstrap: a minimal Debian 12 (bookworm) with git"
  started=$SECONDS
  mkdir -p "$target"
  debootstrap --variant=minbase --include=git,ca-certificates bookworm "$target" "$mirror" >"$work/debootstrap.log" 2>&1 ||
    { tail -20 "$work/debootstrap.log"; exit 1; }
  report+=("$(printf '%-52s exit %-3s %4s packages %3d min %02d s' "debootstrap (minbase + git), on the host" 0 \
    "$(chroot "$target" dpkg-query -W -f='${db:Status-Abbrev}\n' | grep -c '^ii')" $(((SECONDS - started) / 60)) $(((SECONDS - started) % 60)))")
  tar -C "$target" -cf "$work/base.tar" .
fi

failed=0
for who in ${WHO:-root user}; do
  say "a fresh root for the run as $who"
  fresh_root
  for script in $commands; do
    if [ "$who" = root ]; then
      timed "root: bash scripts/$script.sh" root /root/vantrel "$work/root-$script.log" "bash scripts/$script.sh" || failed=1
      check_count "$work/root-$script.log" "$LAST_ADDED" || failed=1
    else
      # The plain user's first try stops with the apt-get line; root runs it; the second try builds.
      if timed "plain user: bash scripts/$script.sh (first try)" "$user" "/home/$user/vantrel" \
          "$work/user-$script-first.log" "bash scripts/$script.sh"; then
        say "FAILED: scripts/$script.sh went on without its packages"; failed=1
      elif check_package_message "$work/user-$script-first.log"; then
        line="$(sed -n 's/^  \(apt-get install -y .*\)$/\1/p' "$work/user-$script-first.log")"
        timed "  root: the apt-get line it printed" root /root "$work/user-$script-apt.log" "$line" || failed=1
      else
        failed=1
      fi
      timed "plain user: bash scripts/$script.sh" "$user" "/home/$user/vantrel" "$work/user-$script.log" \
        "bash scripts/$script.sh" || failed=1
      check_count "$work/user-$script.log" "$LAST_ADDED" || failed=1
    fi
    if [ "$script" = start ]; then
      check_no_node "scripts/start.sh as $who" || failed=1
    fi
    # As root nothing may skip; a plain user's run skips what needs root (a private mount for a
    # full disk), and test.sh lists those skips with their reasons.
    if [ "$script" = test ] && [ "$who" = root ] && ! grep -q '^no test skipped' "$work/root-test.log"; then
      say "FAILED: the test command as root skipped tests"; failed=1
    fi
  done
done

say "times and packages (logs in $work):"
printf '  %s\n' "${report[@]}"
say "whole check: $(((SECONDS - started_all) / 60)) min $(((SECONDS - started_all) % 60)) s"
[ "$failed" -eq 0 ] && say "passed" || say "FAILED"
exit "$failed"
