#!/bin/bash
# The game on a (virtual) display, as a player meets it: the splash shows (screenshot
# kept), two close requests sent at once (a close pressed twice) bring up one quit
# question over it (screenshot kept); while it is up the game answers a window manager's
# ping and a further close request changes nothing; "No" keeps the game running and no
# second question comes; "Yes" ends it with status 0 and the settings written into the
# one per-user folder.
#
#   quit_box_check.sh <quillo> <x_screenshot> <x_close_request> <splash.png> <question.png>
set -u
quillo=$1
screenshot=$2
close_request=$3
splash_picture=$4
question_picture=$5

label="quit box"
source "$(dirname "$0")/xvfb_session.sh"
start_xvfb 1024x768x24
start_game "$quillo"

find_game_window
# The splash fades in from black: it is kept once the screen shows something.
drawn() { [ "$("$screenshot" --mean 0 0 1024 768)" -gt 10 ]; }
await 120 drawn || fail "the splash was not drawn"
"$screenshot" "$splash_picture" || fail "no screenshot of the splash"

# A box: a window of the dialog's width that is not the game's.
box_shown() {
  for candidate in $(xdotool search --name "" 2>/dev/null); do
    [ "$candidate" = "$window" ] && continue
    eval "$(xdotool getwindowgeometry --shell "$candidate" 2>/dev/null)"
    if [ "${WIDTH:-0}" -gt 0 ] && [ "${WIDTH:-0}" -lt 1024 ]; then
      box=$candidate
      return 0
    fi
  done
  return 1
}
# Each wait below is for what the game does in its own time, and is several times what it
# takes on a machine kept busy by other work (under the sanitizers the game's end, which
# saves and frees everything, takes a few seconds quiet and over twenty on a loaded
# machine): only a hang reaches a limit.
find_box() { await 120 box_shown; }
# The windows on the screen and the one with the focus, for a failure.
shown() {
  echo "windows shown: $(xdotool search --onlyvisible --name "" 2>/dev/null | while read -r w; do
    printf '%s "%s" ' "$w" "$(xdotool getwindowname "$w" 2>/dev/null)"
  done); focused: $(xdotool getwindowfocus 2>/dev/null); the game's window $window"
}
# Close requests, as the desktop sends one when the player closes the window; the
# question they bring up.
ask() {
  kill -0 "$game" 2>/dev/null || fail "the game is not running"
  for _ in $(seq "${1:-1}"); do
    "$close_request" "$window" || fail "the close request could not be sent"
  done
  find_box || fail "no quit question appeared ($(shown))"
  await 30 box_drawn || fail "the quit question was not drawn ($(shown))"
}
# Where the box stands the screen shows it: no longer black, as a box just mapped is.
box_drawn() {
  eval "$(xdotool getwindowgeometry --shell "$box" 2>/dev/null)"
  [ "$("$screenshot" --mean "$X" "$Y" "$WIDTH" "$HEIGHT")" -gt 10 ]
}
# The box answered from the keyboard, as its buttons stand wherever the desktop's fonts
# put them: Return for its first button (Yes), Escape for the other (No).
box_focused() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$box" ]; }
answer() {
  xdotool windowfocus "$box" 2>/dev/null
  await 30 box_focused || fail "the quit question did not take the focus ($(shown))"
  xdotool key "$1"
  await 60 box_gone || fail "$1 did not answer the quit question ($(shown))"
}
box_gone() { ! xdotool getwindowname "$box" >/dev/null 2>&1; }
game_ended() { ! kill -0 "$game" 2>/dev/null; }

ask 2
"$screenshot" "$question_picture" || fail "no screenshot of the question"
# A minute for the answer, which only a game that never answers takes, however busy the
# machine.
"$close_request" --ping "$window" 60 || fail "the game answered no ping while its question was up"
"$close_request" "$window" || fail "the close request could not be sent"
answer Escape   # No
# No second question comes of the closes sent while the first was up: a look for a few
# seconds, which a slow machine may make too short to see one come, never to fail. Nothing
# tells when the game has dealt with them: a display without a window manager leaves its
# window without the focus after the box, and the full-screen game minimised, not drawing.
for _ in $(seq 20); do
  box_shown && fail "a second quit question came ($(shown))"
  sleep 0.2
done
kill -0 "$game" 2>/dev/null || fail "\"No\" ended the game"
"$close_request" --ping "$window" 60 || fail "the game answered no ping after its question"

ask
answer Return   # Yes
await 120 game_ended || fail "\"Yes\" did not end the game"
wait "$game"
status=$?
game=
[ "$status" = 0 ] || fail "the game ended with status $status"
[ -f "$work/data/Kembra Entertainment/Quillo Tovra/settings.dat" ] || fail "no settings.dat in the per-user folder"
echo "quit box: splash shown, one question for two closes, pings answered while it was up, \"No\" kept the game and asked nothing more, \"Yes\" ended it; screenshots in $splash_picture and $question_picture"
