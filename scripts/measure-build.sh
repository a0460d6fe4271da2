#!/usr/bin/env bash
# Measures what a newcomer or CI waits for: a cold `make test` from a fresh clone
# with an empty compiler cache, then the rebuild after one feature source changes.
#
# Usage: scripts/measure-build.sh [commit]   (default HEAD; JOBS=2 unless set)
# The figures go to stdout and to build-times.log in the current folder.
# Wall times depend on how loaded the machine is: the load averages sampled
# during the run and the CPU seconds (user+sys, much less sensitive to load)
# are printed with them.
set -uo pipefail

repo=$(git -C "$(dirname "$0")" rev-parse --show-toplevel) || exit 1
commit=$(git -C "$repo" rev-parse "${1:-HEAD}") || exit 1
JOBS=${JOBS:-2}
feature_source=${FEATURE_SOURCE:-src/features/clients/client_edit_screen.cpp}
log=$PWD/build-times.log

work=$(mktemp -d /tmp/tarvelinko-measure.XXXXXX)
cleanup() {
  [ -n "${sampler:-}" ] && kill "$sampler" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

git clone --quiet --no-local "$repo" "$work/src" && git -C "$work/src" checkout --quiet "$commit" || exit 1
# Older commits' tests read published outside files from shared/data beside the clone.
for shared in "$repo/../shared" "$repo/../../shared"; do
  if [ -d "$shared/data" ]; then ln -s "$(cd "$shared" && pwd)" "$work/shared"; break; fi
done
export CCACHE_DIR=$work/ccache   # empty cache, thrown away afterwards
mkdir -p "$CCACHE_DIR"

# Load average once a minute, to judge the wall times afterwards.
(while sleep 60; do cut -d' ' -f1 /proc/loadavg; done) > "$work/load" &
sampler=$!

say() { echo "$*" | tee -a "$log"; }
# Runs a step and prints its wall time and CPU seconds.
measure() {
  local label=$1; shift
  local start end rc
  start=$(date +%s.%N)
  /usr/bin/time -f '%U %S' -o "$work/cpu" "$@" > "$work/$label.out" 2>&1
  rc=$?
  end=$(date +%s.%N)
  read -r user sys < <(tail -1 "$work/cpu")
  echo "$end - $start" | bc > "$work/$label.wall"
  echo "$user + $sys" | bc > "$work/$label.cpu"
  say "$(printf '%-12s wall %7.1f s   cpu %7.1f s   exit %d' "$label" \
    "$(cat "$work/$label.wall")" "$(cat "$work/$label.cpu")" "$rc")"
  [ "$rc" -eq 0 ] || tail -30 "$work/$label.out"
  return "$rc"
}

say "== $(date -Is) commit $(git -C "$repo" log -1 --format='%h %s' "$commit")"
say "JOBS=$JOBS, $(nproc) cores, load at start: $(cut -d' ' -f1-3 /proc/loadavg)"
cd "$work/src"
# `make test` is timed in three steps, so the configure step, the build and the
# test run show apart.
measure configure make configure &&
measure build make build JOBS="$JOBS" &&
measure tests make test JOBS="$JOBS"
grep -E 'tests passed|tests failed' "$work/tests.out" | tee -a "$log"

# What grows with the code and what does not. The build's CPU seconds are shared
# out among its steps in proportion to their times in ninja's log. Growing: the
# library's and the test programs' unity groups, their moc runs and links, and the
# test run. Fixed: the configure step, the precompiled headers, the DPE engine
# script, the helper programs and libraries, the test support library.
if [ -f build/.ninja_log ] && [ -f "$work/tests.cpu" ]; then
  share=$(awk 'NR > 1 && !seen[$5 " " $1]++ {
      t = $2 - $1; all += t
      if ($4 ~ /unity\/app\/|tarvelinko_app_autogen|libtarvelinko_app\.so|tests_/) grow += t
    } END { printf "%.4f", all ? grow / all : 0 }' build/.ninja_log)
  read -r fixed growing total3 wall3 < <(awk -v cfg="$(cat "$work/configure.cpu")" \
      -v build="$(cat "$work/build.cpu")" -v tests="$(cat "$work/tests.cpu")" -v share="$share" \
      -v wall="$(cat "$work/configure.wall") + $(cat "$work/build.wall") + $(cat "$work/tests.wall")" 'BEGIN {
    split(wall, w, " [+] "); wall = w[1] + w[2] + w[3]
    fixed = cfg + build * (1 - share); growing = build * share + tests
    total3 = fixed + 3 * growing
    printf "%.0f %.0f %.0f %.1f\n", fixed, growing, total3, wall * total3 / (fixed + growing) / 60 }')
  say "model: fixed $fixed CPU s + growing $growing CPU s (unity groups, moc, links: $(echo "$share * 100" | bc | cut -d. -f1) % of the build; test run)"
  say "at 3x the code: $total3 CPU s, make test ≈ $(echo "scale=1; $total3 / $JOBS / 60" | bc) min on $JOBS idle cores, ≈ $wall3 min at this run's pace"
fi

if [ -f "$feature_source" ]; then
  # The cache would answer for a change the preprocessor drops: compile it for real.
  echo "// $(date +%s%N)" >> "$feature_source"
  CCACHE_DISABLE=1 measure incremental make build JOBS="$JOBS"
fi

say "objects compiled: $(CCACHE_DIR=$CCACHE_DIR ccache -s 2>/dev/null | awk '/Misses:/ {print $2; exit}')"
say "load during the run (1 min averages): $(tr '\n' ' ' < "$work/load")"
