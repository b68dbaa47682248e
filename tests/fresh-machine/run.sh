#!/usr/bin/env bash
# The README's claim, checked on a fresh machine: makes a minimal Debian 12 root with debootstrap
# (only git added), clones this repository's committed HEAD into it and runs the README's two
# commands there exactly as written: first as a plain user (each must stop before building with
# one complete apt-get line), then as root (start.sh on an empty standard input, then test.sh).
# Reports each command's time. Needs root, debootstrap and about 6 GB in the work folder; the
# packages come from the Debian mirror this machine's apt uses.
#   tests/fresh-machine/run.sh [WORK-DIR]     (default build/fresh-machine)
#   KEEP_BASE=1   reuse the debootstrap result of an earlier run (WORK-DIR/base.tar)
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
# Runs COMMAND in the root as WHO (root or the plain user) in FOLDER; its output goes to the
# terminal and to LOG; prints and records the time it took. Returns the command's status.
timed() {
  local what="$1" who="$2" folder="$3" log="$4" command="$5" started status
  say "$what: $command"
  started=$SECONDS
  set +e
  if [ "$who" = root ]; then
    chroot "$target" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
      TERM=dumb ${VANTREL_JOBS:+VANTREL_JOBS=$VANTREL_JOBS} bash -c "cd $folder && $command" </dev/null 2>&1 | tee "$log"
  else
    chroot "$target" /usr/bin/env -i HOME="/home/$user" PATH=/usr/local/bin:/usr/bin:/bin:/usr/games TERM=dumb \
      ${VANTREL_JOBS:+VANTREL_JOBS=$VANTREL_JOBS} setpriv --reuid="$user" --regid="$user" --init-groups \
      bash -c "cd $folder && $command" </dev/null 2>&1 | tee "$log"
  fi
  status="${PIPESTATUS[0]}"
  set -e
  report+=("$(printf '%-44s %-7s exit %-3s %3d min %02d s' "$what" "$who" "$status" $(((SECONDS - started) / 60)) $(((SECONDS - started) % 60)))")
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

say "work folder $work, mirror $mirror"
started_all=$SECONDS
for m in "${mounted[@]}"; do umount -l "$m" 2>/dev/null || true; done
rm -rf "$target"
mkdir -p "$target"
if [ "${KEEP_BASE:-0}" = 1 ] && [ -f "$work/base.tar" ]; then
  say "unpacking the Debian 12 root of an earlier run"
  tar -C "$target" -xf "$work/base.tar"
else
  say "debootstrap: a minimal Debian 12 (bookworm) with git"
  started=$SECONDS
  debootstrap --variant=minbase --include=git,ca-certificates bookworm "$target" "$mirror" >"$work/debootstrap.log" 2>&1 ||
    { tail -20 "$work/debootstrap.log"; exit 1; }
  report+=("$(printf '%-44s %-7s exit %-3s %3d min %02d s' "debootstrap (minbase + git)" host 0 $(((SECONDS - started) / 60)) $(((SECONDS - started) % 60)))")
  tar -C "$target" -cf "$work/base.tar" .
fi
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

say "cloning $(git -C "$root" rev-parse --short HEAD) into /root/vantrel and /home/$user/vantrel"
head="$(git -C "$root" rev-parse HEAD)"
for clone in "$target/root/vantrel" "$target/home/$user/vantrel"; do
  git clone --quiet --no-hardlinks "$root" "$clone"
  git -C "$clone" checkout --quiet "$head"
done
chroot "$target" chown -R "$user:$user" "/home/$user/vantrel"

failed=0
# As a plain user: each command stops at once with the package line.
for script in start test; do
  if timed "plain user: bash scripts/$script.sh" "$user" "/home/$user/vantrel" "$work/user-$script.log" "bash scripts/$script.sh"; then
    say "FAILED: scripts/$script.sh went on without its packages"; failed=1
  else
    check_package_message "$work/user-$script.log" || failed=1
  fi
done
# As root: the README's two commands, exactly as written. start.sh starts the program, which runs
# the console panel (no display here) and closes at the end of its empty input.
timed "root: bash scripts/start.sh" root /root/vantrel "$work/root-start.log" "bash scripts/start.sh" || failed=1
timed "root: bash scripts/test.sh" root /root/vantrel "$work/root-test.log" "bash scripts/test.sh" || failed=1
if ! grep -q '^no test skipped' "$work/root-test.log"; then
  say "FAILED: the test command skipped tests (see $work/root-test.log)"; failed=1
fi

say "times (logs in $work):"
printf '  %s\n' "${report[@]}"
say "whole check: $(((SECONDS - started_all) / 60)) min $(((SECONDS - started_all) % 60)) s"
[ "$failed" -eq 0 ] && say "passed" || say "FAILED"
exit "$failed"
