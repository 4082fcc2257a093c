#!/usr/bin/env bash
# Builds the program, runs the lint and format checks and every test: C++ units, front-end rules and storage in Node, pages in headless
# Chromium, and the real shell under a private X display. Exits non-zero when any suite fails.
set -uo pipefail
cd "$(dirname "$0")/.."
# --screenshots: the page and shell tests also save pictures of what they show in test-artifacts/, for a person to look at.
for arg in "$@"; do
  case "$arg" in
    --screenshots) export VEMO_SCREENSHOTS=1 ;;
    *) echo "usage: tools/test.sh [--screenshots]" >&2; exit 2 ;;
  esac
done
bash tools/build.sh || exit 1

failed=()
suite() {
  local name="$1"; shift
  local start=$SECONDS
  echo "=== $name"
  "$@" || failed+=("$name")
  echo "=== $name: $((SECONDS - start)) s"
}

# The tests wait for states, never for set times, so how many files run at once only changes how long a suite
# takes. Node's own choice, a file less than the cores this run may use, leaves one of two cores idle. Each page
# test file runs its own browser, and each file of the shell's tests its own desktop: half the cores, from two to
# four of each. A running program draws on about two cores, but much of a shell test is spent waiting for one to
# start, end or reach its timers, so two at a time are quicker even on two cores.
cores=$(nproc)
rules=$(( cores > 2 ? cores - 1 : 2 ))
pages=$(( cores / 2 < 2 ? 2 : cores / 2 > 4 ? 4 : cores / 2 ))
programs=$pages
suite "lint and format" bash tools/check.sh
suite "native units" ctest --test-dir build --output-on-failure
suite "front-end rules and storage" node --test --test-concurrency="$rules" tests/js/
for zone in America/New_York Asia/Tehran; do
  suite "time rules in $zone" env TZ="$zone" node --test --test-concurrency="$rules" tests/js/core/
done
# What first-launch setup leaves behind is made once in a run and shared by the page test files.
VEMO_SETUP_CACHE=$(mktemp -d) && export VEMO_SETUP_CACHE
suite "pages in Chromium" node --test --test-concurrency="$pages" tests/browser/
rm -rf "$VEMO_SETUP_CACHE"
suite "the shell under X" node --test --test-concurrency="$programs" tests/shell/

if [ ${#failed[@]} -gt 0 ]; then
  printf 'FAILED: %s\n' "${failed[@]}"
  exit 1
fi
echo "all suites passed"
