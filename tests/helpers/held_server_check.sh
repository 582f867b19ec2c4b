#!/bin/bash
# A check whose X server stops answering (a client holds it, as a game stopped in the middle
# of a server grab would) neither waits on it until ctest cuts the check off, which no trap
# sees, nor keeps quiet: a question of the server fails after its time, and the check says
# meanwhile how long it has run, its last steps and the command it waits on.
#
#   held_server_check.sh <x_hold_server>
set -u
holder=$1
label="held server"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The check itself, with its own output kept: a server held, then one question of it.
CHECK_REPORT_EVERY=3 CHECK_X_TIMEOUT=6 bash -c '
  label="held server"
  source "$1"
  start_xvfb 320x240x24
  "${tied[@]}" "$2" >"$work/held" &
  await 30 grep -q held "$work/held" || fail "the server was not held"
  asked=$SECONDS
  xdotool getdisplaygeometry
  echo "answered with status $? after $((SECONDS - asked)) s"
' check "$(dirname "$0")/xvfb_session.sh" "$holder" >"$scratch/out" 2>"$scratch/err"
status=$?

problems=0
problem() {
  echo "$label: $*" >&2
  problems=$((problems + 1))
}
[ "$status" = 0 ] || problem "the check ended with status $status"
read -r _ _ _ answer _ seconds _ <"$scratch/out"
[ "${answer:-}" = 124 ] || problem "the question of the held server did not fail as timed out: $(cat "$scratch/out")"
# Its time and the grace of its kill, and any slack a busy machine needs: a question that
# waited on the held server would wait as long as the server is held, to the end of the check.
[ "${seconds:-999}" -le 120 ] || problem "the question of the held server took ${seconds:-?} s, not its 6"
grep -q "still running after [0-9]* s; its last steps: .*line [0-9]*: .*xdotool getdisplaygeometry" "$scratch/err" ||
  problem "no report named the question the check waited on"
grep -q "what it runs: .*timeout -k [0-9]* 6 xdotool getdisplaygeometry" "$scratch/err" ||
  problem "no report showed the command running"
if [ "$problems" != 0 ]; then
  sed 's/^/  /' "$scratch/err" >&2
  exit 1
fi
echo "$label: the question failed after $seconds s; the check said where it stood: $(grep -m 1 'still running' "$scratch/err" | cut -c1-200)"
