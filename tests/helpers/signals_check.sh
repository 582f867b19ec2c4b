#!/bin/bash
# The desktop ends the game with a signal (SIGTERM when the session ends, SIGINT for Ctrl+C
# in a terminal, SIGHUP when the terminal goes): the game ends as if the player had
# answered the quit question yes: at once, with status 0, the player's profile and the
# settings written, and with no question left on screen; also when the quit question is
# open at that moment. In the part "repeated", the signals come again while the game is
# ending (two a few milliseconds apart, or one every few milliseconds until it has gone),
# many times over: once the close has begun, later signals cannot cut it short.
#
#   signals_check.sh <quillo> <x_close_request> single|repeated
set -u
quillo=$1
close_request=$2
part=$3

label="signals"
source "$(dirname "$0")/xvfb_session.sh"
start_xvfb 1024x768x24
export SDL_AUDIODRIVER=dummy
root=$(xdotool search --maxdepth 0 --name "" 2>/dev/null | head -n 1)

# A save folder with a player, made once by a headless walk through the first start.
printf 'screen MainMenuScreen\nframes 30\nkey Enter\nframes 10\nstop\n' >"$work/player.walk"
HOME="$work/home" XDG_DATA_HOME="$work/seed" QUILLO_WALK="$work/player.walk" "${tied[@]}" "$quillo" \
  >"$work/out" 2>&1 || fail "the walk that makes a player failed"
seed="$work/seed/Kembra Entertainment/Quillo Tovra"
[ -f "$seed/profile0.dat" ] || fail "the walk made no player"

# True while the game has not ended (a process that ended is a zombie until the shell
# has collected it, then gone).
running() {
  local state=Z
  read -r _ _ state _ 2>/dev/null <"/proc/$game/stat"
  [ "$state" != Z ]
}

# The game answers a window manager's ping: it reads its window's messages.
pings_answered() { "$close_request" --ping "$window" 5 >/dev/null 2>&1; }
# A box over the game: a window on the screen, not the game's, narrower than the screen.
box_shown() {
  box=$(xdotool search --onlyvisible --name "" 2>/dev/null | grep -vx "$window" | while read -r candidate; do
    eval "$(xdotool getwindowgeometry --shell "$candidate" 2>/dev/null)"
    [ "${WIDTH:-0}" -gt 1 ] && [ "${WIDTH:-0}" -lt 1024 ] && echo "$candidate"
  done | head -n 1)
  [ -n "$box" ]
}

# How the signals come: one; two, 5 ms apart; or one every few milliseconds, SIGTERM,
# SIGINT and SIGHUP in turn, until the game has ended.
send() {
  case $1 in
  burst)
    local turn=0 each=(TERM INT HUP)
    while running; do
      kill -"${each[turn % 3]}" "$game" 2>/dev/null
      turn=$((turn + 1))
      sleep 0.003
    done
    ;;
  *+*)
    kill -"${1%+*}" "$game"
    sleep 0.005
    kill -"${1#*+}" "$game" 2>/dev/null
    ;;
  *) kill -"$1" "$game" ;;
  esac
}

# signals | the quit question is open when they come | runs
if [ "$part" = single ]; then
  cases=(
    "TERM no 1"
    "INT no 1"
    "HUP no 1"
    "TERM yes 1"
  )
else
  cases=(
    "TERM+TERM no 2"
    "burst no 4"
    "burst yes 2"
  )
fi
for case in "${cases[@]}"; do
  read -r signals asking runs <<<"$case"
  what="SIG${signals//+/ and SIG}$([ "$asking" = yes ] && echo " with the quit question open")"
  [ "$signals" = burst ] && what="signals every few ms$([ "$asking" = yes ] && echo " with the quit question open")"
  for run in $(seq "$runs"); do
    saves="$work/data-$signals-$asking-$run"
    folder="$saves/Kembra Entertainment/Quillo Tovra"
    mkdir -p "$folder"
    cp "$seed"/* "$folder/"
    start_game "$quillo"
    find_game_window "$what"
    # The game runs its frames: it has taken its own players' save folder and its window
    # messages are read (a close request is answered), however long a busy machine made
    # its start.
    await 120 pings_answered || fail "$what: the game answered no ping of its window"
    if [ "$asking" = yes ]; then
      "$close_request" "$window" || fail "$what: the close request could not be sent"
      box=
      await 120 box_shown || fail "$what: no quit question appeared"
    fi
    # What the close writes is written after this.
    touch "$work/before"
    send "$signals"
    # The close saves and frees everything: seconds under the sanitizers, over twenty on a
    # busy machine; only a game that does not end waits out two minutes.
    game_ended() { ! running; }
    await 120 game_ended || fail "$what (run $run): the game still runs 2 minutes later"
    wait "$game"
    status=$?
    game=
    [ "$status" = 0 ] || fail "$what (run $run): the game ended with status $status"
    for file in profile0.dat settings.dat; do
      [ "$folder/$file" -nt "$work/before" ] || fail "$what (run $run): $file was not written at the close"
    done
    left=$(xdotool search --onlyvisible --name "" 2>/dev/null | grep -vx "$root" | while read -r candidate; do
      eval "$(xdotool getwindowgeometry --shell "$candidate" 2>/dev/null)"
      [ "${WIDTH:-0}" -gt 1 ] && echo "$candidate"
    done)
    [ -z "$left" ] || fail "$what (run $run): windows left on screen: $left"
  done
  echo "$label: $what: status 0, the profile and the settings written, nothing left on screen ($runs run(s))"
done
