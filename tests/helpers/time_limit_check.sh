#!/bin/bash
# A check whose waits, each bounded, add up past the time it is given (CHECK_TIME_LIMIT,
# ctest's limit) ends them a minute before it, says so, and goes on to report, rather than
# being cut off by ctest, which no trap sees.
#
#   time_limit_check.sh
set -u
label="time limit"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# A check given 66 s: its waits end 6 s in. Two waits of a minute each for what never comes,
# then its report.
CHECK_TIME_LIMIT=66 bash -c '
  label="short of time"
  source "$1"
  await 60 false && echo "the first wait succeeded"
  echo "first wait over after $SECONDS s"
  await 60 false && echo "the second wait succeeded"
  echo "second wait over after $SECONDS s"
' check "$(dirname "$0")/xvfb_session.sh" >"$scratch/out" 2>"$scratch/err"

problems=0
problem() {
  echo "$label: $*" >&2
  problems=$((problems + 1))
}
read -r _ _ _ _ first _ <<<"$(grep "first wait over" "$scratch/out")"
read -r _ _ _ _ second _ <<<"$(grep "second wait over" "$scratch/out")"
grep -q succeeded "$scratch/out" && problem "a wait for what never comes succeeded: $(cat "$scratch/out")"
# Its deadline, and any slack a busy machine needs; a wait that went on would take a minute.
[ "${first:-999}" -ge 6 ] && [ "${first:-999}" -lt 50 ] || problem "the first wait ended after ${first:-?} s, not at 6"
[ "${second:-999}" -lt 50 ] || problem "the second wait ended after ${second:-?} s, not at once"
grep -q "short of time: after [0-9]* s its time runs short: its waits end by 6 s" "$scratch/err" ||
  problem "the check did not say that its time runs short: $(cat "$scratch/err")"
[ "$problems" = 0 ] || exit 1
echo "$label: waits ended after $first and $second s, the time limit's minute before it; said so: $(grep -m 1 'runs short' "$scratch/err")"
