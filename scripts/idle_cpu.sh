#!/usr/bin/env bash
# What the game costs while nothing on its screen changes but a cloud or a pulse: the game
# (a Release build) full screen on a virtual display of its own (Xvfb), a first start over an
# empty save folder; prints the processor time the process used over IDLE_SECONDS (10) of
# wall time, in cores, as the summary lines
#   idle main menu, full screen 1280 x 800: <cores> cores (target <= 0.15 cores) ok|short
#   idle main menu, full screen 1920 x 1080: <cores> cores (target <= 0.3 cores) ok|short
#   running level, full screen 1280 x 800: <cores> cores (target <= 0.5 cores) ok|short
# The screens are reached by clicks as a player makes them: the player offered at a first
# start is taken, which shows the main menu; Play and the first level's button start the
# level. Its first hint holds the cannons' fire until the group it lights is tapped, so that
# group is tapped, and the level is left running untouched, the cannons filling it. Each
# click waits for the screen the last one brought, as the screen shows it (the checks' screen
# reader, x_screenshot, built beside the game), and the screen measured is looked at before
# and after: a run that does not stand on it says so and fails, rather than give a figure
# of another screen. IDLE_SETTLE seconds (default 5) pass on it before it is measured.
# Without Xvfb, xdotool or the screen reader a line says it was skipped, and the script
# succeeds.
#
#   scripts/idle_cpu.sh [build dir]      (default build/bench; the game is <dir>/sources/quillo,
#                                         the screen reader <dir>/bench/ or <dir>/tests/x_screenshot)
#
# The cores are the process's, its threads included; run under taskset to choose them.
set -u
dir=${1:-${BENCH_DIR:-build/bench}}
quillo=$dir/sources/quillo
seconds=${IDLE_SECONDS:-10}
[ -x "$quillo" ] || { echo "idle_cpu.sh: $quillo is missing (build the quillo target)" >&2; exit 1; }
screen_reader=
for candidate in "$dir/bench/x_screenshot" "$dir/tests/x_screenshot"; do
  [ -x "$candidate" ] && screen_reader=$candidate && break
done

work=$(mktemp -d)
xvfb=
game=
stop_run() {
  [ -n "$game" ] && kill -KILL "$game" 2>/dev/null && wait "$game" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  game=
  xvfb=
}
trap 'stop_run; rm -rf "$work"' EXIT
# Whatever ends this script, the server and the game die with it.
tied=(setpriv --pdeathsig KILL --)
status=0

# Processor time of the game so far, in clock ticks (user + system, its threads included).
ticks() { awk '{ print $14 + $15 }' "/proc/$game/stat" 2>/dev/null; }

# measure NAME WIDTH HEIGHT TARGET [level]
measure() {
  local name=$1 width=$2 height=$3 target=$4 scenario=${5:-menu}
  if ! command -v Xvfb >/dev/null || ! command -v xdotool >/dev/null; then
    echo "$name: skipped (Xvfb or xdotool is not installed; scripts/install-deps.sh installs them)"
    return
  fi
  if [ -z "$screen_reader" ]; then
    echo "$name: skipped (no screen reader: build the x_screenshot target in $dir)"
    return
  fi
  rm -rf "$work/run"
  mkdir -p "$work/run/home" "$work/run/data"
  "${tied[@]}" Xvfb -displayfd 3 -screen 0 "${width}x${height}x24" -nolisten tcp 3>"$work/run/display" 2>/dev/null &
  xvfb=$!
  for _ in $(seq 100); do
    [ -s "$work/run/display" ] && break
    sleep 0.1
  done
  if [ ! -s "$work/run/display" ]; then
    echo "$name: skipped (Xvfb did not start)"
    stop_run
    return
  fi
  local display=:$(head -n 1 "$work/run/display")
  DISPLAY=$display SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy} HOME="$work/run/home" XDG_DATA_HOME="$work/run/data" \
    env -u QUILLO_HEADLESS -u WAYLAND_DISPLAY "${tied[@]}" "$quillo" >"$work/run/out" 2>&1 &
  game=$!
  # Points of the game's 960 x 640 layout on this screen (the first start fills it; the
  # layout is scaled to the height and centred).
  at() { awk -v x="$1" -v y="$2" -v w="$width" -v h="$height" \
    'BEGIN { s = h / 640; printf "%d %d", (w - 960 * s) / 2 + x * s, y * s }'; }
  # "r g b share" of the commonest colour of a rectangle of the layout, and the mean
  # brightness of the screen's top left corner.
  colour_at() {
    local x0 y0 x1 y1
    read -r x0 y0 <<<"$(at "$1" "$2")"
    read -r x1 y1 <<<"$(at $(($1 + $3)) $(($2 + $4)))"
    DISPLAY=$display "$screen_reader" --dominant "$x0" "$y0" $((x1 - x0)) $((y1 - y0))
  }
  corner() { DISPLAY=$display "$screen_reader" --mean 0 0 40 40; }
  # The screens, as they show: the sky bright in the top left corner (the splash and the
  # loading screen are dark there, and so is a level while its hint holds it); the name
  # asked at a first start, over the menu, as a panel across Play; the menu itself, Play's
  # green face left of its label; the level map, its first level's yellow button; a level
  # running, none of these, the sky bright.
  bright() { [ "$(corner)" -gt 100 ]; }
  green() { local r g b; read -r r g b _ <<<"$(colour_at "$@")"; [ "$g" -gt $((r + 40)) ] && [ "$g" -gt $((b + 40)) ]; }
  yellow() { local r g b; read -r r g b _ <<<"$(colour_at "$@")"; [ "$r" -gt 180 ] && [ "$g" -gt 150 ] && [ "$b" -lt 150 ]; }
  menu_up() { bright && green 395 262 20 36; }
  map_up() { bright && yellow 80 110 20 20; }
  level_runs() { bright && ! green 395 262 20 36 && ! yellow 80 110 20 20; }
  # Waits for a screen, for at most the seconds given (default 180): what the game does in
  # its own time, however busy the machine; the limit only catches a screen that never comes.
  until_shown() {
    local what=$1 until=$((SECONDS + ${2:-180}))
    until "$what"; do
      kill -0 "$game" 2>/dev/null || return 1
      [ "$SECONDS" -lt "$until" ] || return 1
      sleep 0.2
    done
  }
  click() { DISPLAY=$display xdotool mousemove $(at "$1" "$2") click 1; }
  # Clicks, and clicks again while the screen it should bring does not come (a click made
  # before the screen under it answered is lost), for at most 3 minutes.
  click_until() {
    local x=$1 y=$2 what=$3 until=$((SECONDS + 180))
    click "$x" "$y"
    until until_shown "$what" 5; do
      kill -0 "$game" 2>/dev/null && [ "$SECONDS" -lt "$until" ] || return 1
      click "$x" "$y"
    done
  }
  # The name asked at a first start taken (its OK) and the players' window closed (its
  # Back), again as a pair until the menu is there, for at most 3 minutes.
  name_taken() {
    local until=$((SECONDS + 180))
    until click 430 418 && sleep 1 && click 550 446 && until_shown menu_up 5; do
      kill -0 "$game" 2>/dev/null && [ "$SECONDS" -lt "$until" ] || return 1
    done
  }
  not_reached() {
    echo "idle_cpu.sh: $name: $1 did not come within 3 minutes$(kill -0 "$game" 2>/dev/null || echo " (the game ended)")" >&2
    tail -n 20 "$work/run/out" >&2
    return 1
  }
  reached() {
    until_shown bright || not_reached "the start-up's end" || return 1
    name_taken || not_reached "the menu" || return 1
    [ "$scenario" = level ] || return 0
    click_until 480 280 map_up || not_reached "the level map" || return 1
    click_until 120 150 hint_dims || not_reached "the first level" || return 1
    click_until 480 600 level_runs || not_reached "the level running" || return 1
  }
  # The level's first hint dims it until the group it lights is tapped.
  hint_dims() { ! bright && ! green 395 262 20 36; }
  if ! reached; then
    status=1
    stop_run
    return
  fi
  # The pointer rests where it covers nothing that answers it.
  DISPLAY=$display xdotool mousemove $(at 300 560)
  sleep "${IDLE_SETTLE:-5}"
  local expected=menu_up
  [ "$scenario" = level ] && expected=level_runs
  if ! "$expected"; then
    echo "idle_cpu.sh: $name: the screen to measure was not the one meant ($expected) when it began" >&2
    status=1
    stop_run
    return
  fi
  local start end t0 t1
  start=$(ticks)
  t0=$(date +%s.%N)
  sleep "$seconds"
  end=$(ticks)
  t1=$(date +%s.%N)
  if ! kill -0 "$game" 2>/dev/null; then
    echo "idle_cpu.sh: the game ended while measured" >&2
    status=1
    stop_run
    return
  fi
  if ! "$expected"; then
    echo "idle_cpu.sh: $name: the screen measured was not the one meant ($expected) by its end" >&2
    status=1
    stop_run
    return
  fi
  # IDLE_SHOT=PREFIX keeps what the screen showed, to see what was measured.
  if [ -n "${IDLE_SHOT:-}" ]; then
    DISPLAY=$display "$screen_reader" "$IDLE_SHOT-$scenario-${width}x$height.png" ||
      echo "idle_cpu.sh: no screenshot kept" >&2
  fi
  stop_run
  awk -v a="$start" -v b="$end" -v t0="$t0" -v t1="$t1" -v hz="$(getconf CLK_TCK)" -v name="$name" \
    -v target="$target" 'BEGIN {
    cores = (b - a) / hz / (t1 - t0)
    printf "%s: %.2f cores (target <= %s cores) %s\n", name, cores, target, cores <= target ? "ok" : "short"
  }'
}

measure "idle main menu, full screen 1280 x 800" 1280 800 0.15
measure "idle main menu, full screen 1920 x 1080" 1920 1080 0.3
measure "running level, full screen 1280 x 800" 1280 800 0.5 level
exit $status
