# Sourced by the checks that run the game on a virtual display: a scratch folder, the
# cleanup on exit (the game is killed: a close request would bring up the quit question,
# which nobody answers there), `fail`, `start_xvfb <WxHxD>`, which starts a server on a
# display number it chooses itself, exports DISPLAY and returns once the server answers
# there, and `start_game <args...>`, which starts the program in the background with its
# output in $work/out and its pid in $game, `find_game_window`, which waits for its window
# and sets `window`, and `await <seconds> <command...>`, which waits for what the desktop
# does in its own time.
# Set `label` before sourcing. CHECK_FONT_PATH, when set, is the server's font path (Xvfb's
# -fp): the fonts the desktop offers, by which the system boxes lay themselves out.
# CHECK_TIME_LIMIT, when set, is the seconds the check is given in all (ctest's limit): no
# wait goes on past a minute before it, so that a check whose waits would add up to more
# reports what it found rather than being cut off.
#
# Whatever ends the check, nothing it started outlives it: the server and the game get a
# kill signal the moment the check's shell dies (also when ctest kills it on a timeout,
# which no trap sees), and a watchdog removes the scratch folder then. A leftover game
# would hold its save folder's one-copy lock and confuse every later start.
work=$(mktemp -d)
xvfb=
game=
check_shell=$$
# The watchdog: its own session, so that a kill of the check's process group spares it.
setsid bash -c 'while kill -0 "$1" 2>/dev/null; do sleep 0.5; done; rm -rf "$2"' watchdog "$check_shell" "$work" \
  </dev/null >/dev/null 2>&1 &
watchdog=$!
cleanup() {
  # The desktop's box runs in a process the game forks, which outlives the game: one stuck
  # (the sanitizers' allocator locked by a thread of the game's as it forked) would stay.
  [ -n "$game" ] && pkill -KILL -P "$game" 2>/dev/null
  [ -n "$game" ] && kill -KILL "$game" 2>/dev/null && wait "$game" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
# Where the check stands, for one that runs long: its steps are traced to a file, and every
# CHECK_REPORT_EVERY seconds (default 120) a reporter says how long it has run, its last
# steps, and the commands it runs then with their state: a check cut off by ctest's time
# limit, which no trap sees, has said where it stood and what it waited on.
exec {check_trace}>"$work/trace"
BASH_XTRACEFD=$check_trace
PS4='+ ${SECONDS} s, line ${LINENO}: '
set -x
check_processes() {
  ps -e -o pid=,ppid=,stat=,wchan:22=,args= | awk -v root="$check_shell" -v reporter="$1" -v watchdog="$watchdog" '
    { parent[$1] = $2; line[$1] = $0 }
    END {
      for (p in line) {
        q = p
        while ((q in parent) && q != root && q != reporter && q != watchdog && q > 1) q = parent[q]
        if (q == root && p != root) printf "%s; ", substr(line[p], 1, 150)
      }
    }'
}
(
  set +x
  reporter=$BASHPID
  every=${CHECK_REPORT_EVERY:-120}
  next=$every
  while kill -0 "$check_shell" 2>/dev/null; do
    sleep 1
    [ "$SECONDS" -ge "$next" ] || continue
    next=$((SECONDS + every))
    echo "${label:-check}: still running after $SECONDS s; its last steps: $(tail -n 4 "$work/trace" 2>/dev/null |
      cut -c1-200 | tr '\n' '|'); what it runs: $(check_processes "$reporter")" >&2
  done
) &
# A question of the X server that gets no answer (a client holds the server, or it hangs)
# fails after CHECK_X_TIMEOUT seconds (default 60), so that the check goes on to report what
# it found.
xdotool() { timeout -k 5 "${CHECK_X_TIMEOUT:-60}" xdotool "$@"; }
xprop() { timeout -k 5 "${CHECK_X_TIMEOUT:-60}" xprop "$@"; }
xwininfo() { timeout -k 5 "${CHECK_X_TIMEOUT:-60}" xwininfo "$@"; }
# The prefix of a command that dies with this shell. A prefix, not a function: a function
# run in the background would be a subshell, whose death is what the command would see.
tied=(setpriv --pdeathsig KILL --)
fail() {
  echo "$label: $*" >&2
  [ -f "$work/out" ] && tail -n 20 "$work/out" >&2
  exit 1
}
start_xvfb() {
  local fonts=()
  [ -n "${CHECK_FONT_PATH:-}" ] && fonts=(-fp "$CHECK_FONT_PATH")
  # -noreset: a server that resets when its last client leaves (the check's own first
  # question of it, before the window manager or the game connects) turns clients away
  # while it reloads its fonts, and a window manager that cannot open its display ends.
  "${tied[@]}" Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp -noreset "${fonts[@]}" 3>"$work/display" \
    2>"$work/xvfb.log" &
  xvfb=$!
  await 120 test -s "$work/display" || fail "Xvfb did not start: $(tail -n 5 "$work/xvfb.log")"
  export DISPLAY=:$(head -n 1 "$work/display")
  # The number comes once the server listens; on a busy machine a client that connects
  # then may still be turned away, and a program that cannot open its display gives up.
  await 120 display_answers || fail "Xvfb on $DISPLAY did not answer: $(tail -n 5 "$work/xvfb.log")"
  mkdir -p "$work/home" "$work/data"
  unset QUILLO_HEADLESS
}
# The game with the check's own home and save folder (a check sets `saves` for another one;
# the XDG_DATA_HOME of whoever runs the tests is never used).
start_game() {
  HOME="$work/home" XDG_DATA_HOME="${saves:-$work/data}" "${tied[@]}" "$@" >"$work/out" 2>&1 {check_trace}>&- &
  game=$!
}
display_answers() { xdotool getdisplaygeometry >/dev/null 2>&1; }
# The game's window once it is shown, in `window`: the last one mapped, as a window made at
# start-up may go again, and one that still stands when asked of. A game that ended fails
# the check at once rather than at the wait's end.
game_window_shown() {
  kill -0 "$game" 2>/dev/null || fail "${telling:-}the game ended"
  window=$(xdotool search --onlyvisible --name "^Quillo Tovra$" 2>/dev/null | tail -n 1)
  [ -n "$window" ] && xdotool getwindowgeometry "$window" >/dev/null 2>&1
}
# The argument, when given, says which start the check tells of.
find_game_window() {
  local telling=${1:+$1: }
  await 180 game_window_shown || fail "${telling}no game window appeared"
}
# Seconds of processor time the game's threads have used so far, but for the sound
# device's (SDL's audio thread), which mixes on whether the game draws or not, silence too,
# and takes the same either way.
game_cpu() {
  cat "/proc/$game"/task/*/stat 2>/dev/null | awk -v hz="$(getconf CLK_TCK)" '
    $2 !~ /^\(SDLAudio/ { ticks += $14 + $15 } END { printf "%.2f", ticks / hz }'
}
# The processor time the game's threads take over the seconds given (default 3) of the
# clock, in processors (seconds of processor time a second).
cpu_rate() {
  local cpu_then clock_then
  cpu_then=$(game_cpu)
  clock_then=$EPOCHREALTIME
  sleep "${1:-3}"
  awk -v c="$(game_cpu)" -v t="$EPOCHREALTIME" -v c0="$cpu_then" -v t0="$clock_then" \
    'BEGIN { printf "%.3f", (c - c0) / (t - t0) }'
}
# A game left idle takes clearly less of the processor than the same game drawing, on
# the same machine at about the same time, however busy that machine is: less than half.
# A figure against a fixed share of a processor is a benchmark's (scripts/idle_cpu.sh).
clearly_less() { awk -v idle="$1" -v drawing="$2" 'BEGIN { exit !(idle < drawing / 2) }'; }
# The check's own deadline (SECONDS), a minute before the time it is given, which leaves
# room to report what it found: no wait goes past it.
check_deadline=
[ -n "${CHECK_TIME_LIMIT:-}" ] && check_deadline=$((CHECK_TIME_LIMIT - 60))
# Sets `wait_end` to the moment (SECONDS) the seconds given run out from now, no later than
# the check's deadline; says so once when the deadline cuts a wait short.
wait_until() {
  wait_end=$((SECONDS + $1))
  if [ -n "$check_deadline" ] && [ "$wait_end" -gt "$check_deadline" ]; then
    wait_end=$check_deadline
    [ -n "${told_out_of_time:-}" ] ||
      echo "${label:-check}: after $SECONDS s its time runs short: its waits end by $check_deadline s," \
        "from the one called at line ${BASH_LINENO[1]:-?} on" >&2
    told_out_of_time=1
  fi
}
# Runs the command every 0.2 s until it succeeds, for at most the seconds given: what the
# desktop does in its own time (a window mapped, the focus moved, a frame drawn) is waited
# for, however busy the machine; the limit only catches what never comes.
await() {
  local wait_end
  wait_until "$1"
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$wait_end" ] || return 1
    sleep 0.2
  done
}
