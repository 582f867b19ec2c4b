#!/bin/bash
# The game on a desktop run by a window manager (openbox or jwm), played as a person does,
# in one of two parts.
#
# "desktop", on 1280x800: it starts in full screen; once its menu is there, one close
# (Alt+F4) asks the quit question in front of it, with the focus, and "No" (Escape) keeps
# it; the Screen button gives a window and back full screen, which covers the desktop
# exactly however often it is toggled (the picture reaches the bottom row); the same
# question in the window; Quit double-clicked asks it once, and it keeps the keyboard when
# the second click, and then another beside it, land on the game behind it: Escape with no
# click on the box answers "No"; the desktop minimises the game, where it stays, taking
# clearly less of the processor than the same game drawing, and the desktop's restore
# brings the picture back at once, moving, with no click; then the question asked by Quit
# is answered by a click on its "No", and Play, clicked 0.828 s later (where "No" stood,
# when that is over Play), is taken; back on the menu, the question is answered by Escape
# with the pointer resting on the box where it stands over Play, and Play, clicked there
# 0.3 s after Escape, is taken; in both the game is held meanwhile as a busy machine holds
# it, and the question is asked again where the box still stands when Play's click is due.
#
# "unsaved", on 1024x768: a first start over a save folder that cannot be written (a file
# stands where its folder would be made): once the player's name is typed and confirmed,
# the box saying that progress cannot be saved stands in front of the full-screen game,
# with the focus, within the screen, showing the file's name and the reason and its OK in
# the middle of its width, though the hand pressed the name's Return a second time as the
# box came; once it is answered (Return) the game is on screen again as it was: mapped,
# focused, full screen, its picture moving.
#
# "damaged", on 800x600, the smallest screen the game runs on: a start over five damaged
# profile files (each cut short after a total no game writes) in a save folder where a
# desktop puts it: the one box that tells of them at the end of the loading stands, frame and
# all, within the screen less the desktop's panel, showing the first file and naming the last
# and the folder that holds them, with its OK in the middle of its width; Return answers it,
# the game's window comes, and the log names every file.
#
# "In front" is what the screen shows, not a window manager's list (jwm lists a box below
# the game it stands in front of): the box is mapped, has the X server's focus, and its
# place on the screen shows the box, and nothing of a taller frame is left below it (the box
# had its size before it was shown). Boxes are answered from the keyboard, so that the fonts
# they are laid out with do not matter, but for one "No" found on the screen by its label.
# Where what the game does hangs on when it gets to the hand's input, the check holds the
# game (SIGSTOP) as a busy machine would, and asks the same of it whatever the machine's
# load. Every finding is reported with what the desktop showed then, and the check fails if
# any.
#
#   window_manager_check.sh <quillo> <x_screenshot> <pictures folder> desktop|unsaved|damaged|crash [openbox|jwm]
set -u
quillo=$1
screenshot=$2
pictures=$3
part=$4
manager=${5:-openbox}

label="window manager ($manager)"
source "$(dirname "$0")/xvfb_session.sh"
case $part in
unsaved) screen_width=1024 screen_height=768 ;;
damaged) screen_width=800 screen_height=600 ;;
*) screen_width=1280 screen_height=800 ;;
esac
start_xvfb ${screen_width}x${screen_height}x24
export SDL_AUDIODRIVER=dummy
mkdir -p "$pictures"

# The window manager, with a home of its own: no user's configuration (its system-wide one).
# One that ends before it runs the desktop (a busy server kept it out) is started again: the
# check is about the game, not about how soon a desktop comes up.
manager_runs() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; }
manager_starting() { manager_runs || ! kill -0 "$manager_pid" 2>/dev/null; }
for _ in 1 2 3; do
  # A manager that finds no display ends at once: the server answers first.
  await 30 display_answers || fail "Xvfb on $DISPLAY stopped answering ($(kill -0 "$xvfb" 2>/dev/null && echo running ||
    echo ended)): $(tail -n 5 "$work/xvfb.log")"
  case $manager in
  openbox) HOME="$work/home" "${tied[@]}" openbox --sm-disable >>"$work/manager.log" 2>&1 & ;;
  jwm) HOME="$work/home" "${tied[@]}" jwm >>"$work/manager.log" 2>&1 & ;;
  *) fail "no window manager \"$manager\"" ;;
  esac
  manager_pid=$!
  await 60 manager_starting
  manager_runs && break
  kill "$manager_pid" 2>/dev/null
  sleep 1
done
manager_runs || fail "$manager did not start on $DISPLAY (Xvfb $(kill -0 "$xvfb" 2>/dev/null && echo running ||
  echo ended)): $(tail -n 5 "$work/manager.log" 2>/dev/null); Xvfb: $(tail -n 5 "$work/xvfb.log")"

problems=0
# How long each close took to reach the game, for the summary ("where seconds, ...").
taken=
problem() {
  echo "$label: $*" >&2
  problems=$((problems + 1))
}

# Starts the game and waits for its window.
start_and_find() {
  start_game "$quillo"
  find_window
}
# Waits for the game's window (with no box of its up: a box bears its name too), its number
# written as the window lists write it.
find_window() {
  find_game_window
  window=$((window))
}

# "x y width height" of a window on the screen (default: the game's).
geometry() {
  xwininfo -id "${1:-$window}" 2>/dev/null | awk '
    /Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
    /Width:/ { w = $NF } /Height:/ { h = $NF } END { print x, y, w, h }'
}
# The windows the manager manages, as decimal ids, in no order that matters.
managed() {
  xprop -root _NET_CLIENT_LIST | sed -n 's/.*#//p' | sed 's/,/ /g' | xargs -n 1 printf '%d\n' 2>/dev/null
}
# The window that has the X server's focus.
focused() { xdotool getwindowfocus 2>/dev/null; }
viewable() { xwininfo -id "$1" 2>/dev/null | grep -q "Map State: IsViewable"; }
wm_state() { xprop -id "$window" WM_STATE 2>/dev/null | awk '/window state/ { print $NF }'; }
iconic() { [ "$(wm_state)" = Iconic ]; }
normal() { [ "$(wm_state)" = Normal ]; }
# Screenshots a second apart differ (the game draws its own cursor, which is moved in
# between): frames are being drawn. Tried until they do, for at most a minute.
pointer_x=300
picture_moves() {
  "$screenshot" "$work/a.png" || fail "no screenshot"
  pointer_x=$((pointer_x == 300 ? 600 : 300))
  xdotool mousemove "$pointer_x" 400
  sleep 1
  "$screenshot" "$work/b.png" || fail "no screenshot"
  ! cmp -s "$work/a.png" "$work/b.png"
}
moving() { await 60 picture_moves; }
full_screen() { [ "$(geometry)" = "0 0 $screen_width $screen_height" ]; }
in_window() {
  local w h
  read -r _ _ w h <<<"$(geometry)"
  [ "$w" = 960 ] && [ "$h" = 640 ]
}
# The mean brightness of the bottom rows of the game's window: black until it is drawn.
bottom_rows() {
  local x y w h
  read -r x y w h <<<"$(geometry)"
  "$screenshot" --mean "$x" $((y + h - 20)) "$w" 20
}
picture_at_the_bottom() { [ "$(bottom_rows)" -gt 20 ]; }
# The main menu on the full screen: the sky in its top left corner (the splash and the
# loading screen are dark there).
menu_shown() { [ "$("$screenshot" --mean 0 0 40 40)" -gt 100 ]; }
# Full screen as the desktop shows it, once the desktop has placed the window and the game
# has drawn into it: the window over the whole desktop and (unless told "no picture": the
# splash fades in from black) the picture down to its last rows, no black band.
check_full_screen() {
  local where=$1
  await 30 full_screen ||
    problem "$where: the full-screen window is at $(geometry), not 0 0 $screen_width $screen_height ($(xprop -id "$window" _NET_WM_STATE))"
  [ "${2:-}" = "no picture" ] && return
  await 30 picture_at_the_bottom ||
    problem "$where: the bottom rows of the screen are black (mean $(bottom_rows))"
}
# A box of the game's: a managed window other than the game's. Sets `box`; false when
# none came within the seconds given (default 10).
find_box() {
  local candidate wait_end
  wait_until "${1:-10}"
  box=
  while :; do
    for candidate in $(managed); do
      [ "$candidate" = "$window" ] || box=$candidate
    done
    [ -n "$box" ] && return 0
    [ "$SECONDS" -lt "$wait_end" ] || return 1
    sleep 0.2
  done
}
# Where nothing covers it, a box shows mostly its background: the dark grey of SDL's box
# (its default colours) or the light grey of the game's own dialog (its light style).
box_backgrounds=("56 54 53" "240 240 240")
# What the screen shows where the box stands: "r g b percent" of its commonest colour.
box_place() { "$screenshot" --dominant $(geometry "$box"); }
box_drawn() {
  local shown colour
  shown=$(box_place)
  for colour in "${box_backgrounds[@]}"; do
    [ "${shown% *}" = "$colour" ] && [ "${shown##* }" -ge 50 ] && return 0
  done
  return 1
}
box_up() { viewable "$box" && [ "$(focused)" = "$box" ] && box_drawn; }
box_up_or_gone() { box_up || box_gone; }
# "left top right bottom" of the frame the desktop draws around the box, the box's own
# window within it (_NET_FRAME_EXTENTS: the frame's sides).
box_frame() {
  local x y w h sides l r t b
  read -r x y w h <<<"$(geometry "$box")"
  sides=$(xprop -id "$box" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= //p' | tr -d ',')
  read -r l r t b <<<"${sides:-0 0 0 0}"
  echo $((x - l)) $((y - t)) $((x + w + r - 1)) $((y + h + b - 1))
}
# A box that changes its size once on the screen leaves the desktop to draw a smaller
# frame, but not what the frame uncovers: that is the game's, which waits for the answer
# and draws nothing, so the lower part of the taller frame stays on the screen below the
# box (a band of the frame's colour, or its outline). Below the frame, neither of its sides
# goes on: the column of each is not mostly the colour it has along the frame. Prints what
# differs.
frame_remains() {
  local left top right bottom rows edge side below
  read -r left top right bottom <<<"$(box_frame)"
  rows=$((screen_height - bottom - 1))
  [ "$rows" -gt 40 ] && rows=40
  [ "$rows" -gt 0 ] || return 0
  for edge in "$left" "$right"; do
    side=$("$screenshot" --dominant "$edge" "$top" 1 $((bottom - top + 1)))
    below=$("$screenshot" --dominant "$edge" $((bottom + 1)) 1 "$rows")
    [ "${below% *}" = "${side% *}" ] && [ "${below##* }" -ge 20 ] &&
      echo "below the frame ($left $top $right $bottom) its side at x $edge goes on:" \
        "${below##* }% of the $rows rows below are its colour (${side% *})"
  done
  return 0
}
# The box belongs to the game's window, is mapped, has the focus, and its place on the
# screen shows the box, not the game: once it is up, or after half a minute.
check_box() {
  local where=$1 owner
  await 30 box_up_or_gone
  if box_gone; then
    problem "$where: the box went before the check answered it (something else did): $(desktop_state)"
    return 1
  fi
  owner=$(xprop -id "$box" WM_TRANSIENT_FOR 2>/dev/null | sed -n 's/.*# //p')
  [ -n "$owner" ] && [ "$((owner))" = "$window" ] ||
    problem "$where: the box does not belong to the game's window (WM_TRANSIENT_FOR: ${owner:-none})"
  viewable "$box" || problem "$where: the box is not mapped ($(xwininfo -id "$box" 2>&1 | grep 'Map State'))"
  [ "$(focused)" = "$box" ] || problem "$where: the box has not the focus (focused: $(focused), the box: $box)"
  box_drawn || problem "$where: the box's place ($(geometry "$box")) does not show the box: mostly $(box_place)%"
  remains=$(frame_remains)
  [ -z "$remains" ] || problem "$where: part of a taller frame stays on the screen: $remains"
  return 0
}
box_gone() { ! xwininfo -id "$box" >/dev/null 2>&1; }
# What the desktop shows of the box and the game now, for a finding: the box's map state,
# which window has the focus, the windows the manager manages, and whether the game runs.
desktop_state() {
  local state name
  state=$(xwininfo -id "$box" 2>/dev/null | sed -n 's/.*Map State: //p')
  name=$(xdotool getwindowname "$(focused)" 2>/dev/null)
  echo "the box $box ${state:-gone}; focused: $(focused) (\"$name\"), the game's window $window" \
    "$(wm_state); managed: $(managed | tr '\n' ' '); the game $(kill -0 "$game" 2>/dev/null && echo runs ||
      echo "has ended")"
}
# Answers the focused box with a key and waits for it to go.
answer_box() {
  xdotool key "$1"
  await 10 box_gone && return
  echo "$label: $1 did not answer the box at once ($(desktop_state)); the box is activated and $1 pressed again" >&2
  xdotool windowactivate "$box" key "$1" 2>/dev/null
  await 10 box_gone
}
game_back() { normal && [ "$(focused)" = "$window" ]; }
# The game is back as it was, with the focus: not minimised by the box's going. The
# desktop hands the focus back in its own time.
check_back() {
  local where=$1
  await 30 game_back
  kill -0 "$game" 2>/dev/null || fail "$where: the game ended"
  [ "$(wm_state)" = Normal ] || problem "$where: after the box the game's window is $(wm_state)"
  [ "$(focused)" = "$window" ] || problem "$where: after the box the focus is not back on the game (focused: $(focused))"
}
# The window the desktop holds active (decimal), empty when none.
active() { xprop -root _NET_ACTIVE_WINDOW 2>/dev/null | awk '/window id/ { printf "%d", $NF }'; }
game_active() { [ "$(active)" = "$window" ]; }
# How many close requests the game has taken: it logs each as it takes it, before it asks.
close_requests() { grep -c "The window was asked to close" "$work/out"; }
close_taken() { [ "$(close_requests)" -gt "$1" ]; }
# The desktop's double-click time in milliseconds, by which the game counts double clicks
# (as SDL's hint), and a little more: how long a hand that means a new click waits after
# the last one.
double_click_ms=500
export SDL_MOUSE_DOUBLE_CLICK_TIME=$double_click_ms
past_double_click=$(awk -v ms="$double_click_ms" 'BEGIN { printf "%.2f", (ms + 100) / 1000 }')
# The quit question, asked by the desktop's close; "No" (Escape) keeps the game.
question() {
  local where=$1 before sent after
  # The desktop's close goes to the window it holds active, and a new window (or one just
  # out of full screen) becomes active in the desktop's own time: a close sent before then
  # reaches no window. So the close is sent once the game's window is the active one (made
  # so if the desktop does not), and once only: a busy machine may make the game take it
  # late, and a second close would put up a second question.
  if ! await 30 game_active; then
    timeout 10 xdotool windowactivate --sync "$window" 2>/dev/null
    await 10 game_active || problem "$where: the desktop does not hold the game's window active (active: $(active))"
  fi
  before=$(close_requests)
  sent=$EPOCHREALTIME
  xdotool key --clearmodifiers alt+F4
  if ! await 120 close_taken "$before"; then
    problem "$where: the game took no close request in 2 minutes after Alt+F4 (the desktop's active window: $(active))"
    return
  fi
  after=$(awk -v a="$EPOCHREALTIME" -v b="$sent" 'BEGIN { printf "%.1f", a - b }')
  taken+="$where $after s, "
  # Said as it happens: a finding that follows may come of a game that took it late.
  echo "$label: $where: the close reached the game after $after s" >&2
  if ! find_box 60; then
    problem "$where: no quit question appeared"
    return
  fi
  check_box "$where" || return
  "$screenshot" "$pictures/question_$where.png" || fail "no screenshot"
  answer_box Escape
  kill -0 "$game" 2>/dev/null || fail "$where: \"No\" ended the game"
  check_back "$where"
  # A click within the desktop's double-click time of the answer may go, for the game, with
  # the click that answered it (a double click on "No"), and do nothing: the next click
  # waits that out, as a hand that meant it would.
  sleep "$past_double_click"
}
# A click at a point of the game's picture, given as it stands on the full screen, wherever
# the window is.
click_game() {
  local x y w h
  read -r x y w h <<<"$(geometry)"
  xdotool mousemove $((x + $1 * w / screen_width)) $((y + $2 * h / screen_height)) click 1
}
# The main menu's points as a first start shows them on the full screen, by which the check
# goes from the start to the Screen button: the box asking the new player's name stands in
# front of the players' list with the name filled in, so its OK (below the name field, in
# the middle) takes it; the list's Back (below the list, on the right) then leaves for the
# menu, whose Screen button stands top right.
click_name_ok() { click_game 577 523; }
click_players_back() { click_game 726 557; }
click_screen_button() { click_game 1102 62; }
click_quit_button() { click_game 1177 62; }
# A point of the menu's sky, far from the box and from every button.
click_beside_the_box() { click_game 300 600; }

box_focused() { [ "$(focused)" = "$box" ]; }
# Quit double-clicked: its question comes once, and keeps the keyboard though the game's
# window behind it is clicked, which a window manager may give the focus to (jwm does): by
# the double click's second click, which comes once the question stands (as it does within
# the 0.25 s of a hand's double click when the game is quick), and by a click beside the
# box. Escape then answers "No", with no click on the box: the question goes, the game stays.
double_clicked_quit() {
  local where=quit_double_clicked
  click_quit_button
  sleep 0.25
  for _ in $(seq 600); do
    find_box 0 && viewable "$box" && break
    sleep 0.05
  done
  click_quit_button
  if [ -z "$box" ]; then
    problem "$where: no quit question appeared"
    return
  fi
  # Owned, in front and drawn as the questions above were: only the focus is looked at.
  await 10 box_focused ||
    problem "$where: after the second click, the box has not the focus (focused: $(focused), the box: $box)"
  click_beside_the_box
  # The desktop moves the focus on the click in its own time, and the box takes it back
  # after that: where it ends is looked at, not where it stood before the click was taken.
  sleep 0.5
  await 10 box_focused ||
    problem "$where: after a click on the game beside the box, the box has not the focus (focused: $(focused), the box: $box)"
  "$screenshot" "$pictures/question_$where.png" || fail "no screenshot"
  xdotool key Escape
  if ! await 10 box_gone; then
    problem "$where: Escape, with no click on the box, did not answer it (focused: $(focused), the box: $box)"
    answer_box Escape
  fi
  kill -0 "$game" 2>/dev/null || fail "$where: \"No\" ended the game"
  check_back "$where"
  # No click follows (the desktop minimises the game next), so no wait past the answer.
  find_box 1 && problem "$where: a second question came after \"No\""
}

# The menu's title panel, green, which the level chooser has not.
menu_title() {
  local r g b
  read -r r g b _ <<<"$("$screenshot" --dominant 400 170 480 20)"
  [ "$g" -gt $((r + 40)) ] && [ "$g" -gt $((b + 40)) ]
}
# The game's process, held as a busy machine holds it: it reads nothing of the desktop's
# input, and answers nothing, until it runs again. A check that asks something of the game's
# timing holds it so, whatever the machine's load, and asks the same of it everywhere.
hold() { kill -STOP "$game" 2>/dev/null; }
release() { kill -CONT "$game" 2>/dev/null; }
# The box is the game's own dialog, drawn by the game's process (with only the server's
# built-in fonts the desktop's box cannot be drawn), rather than the desktop's box, which the
# game shows from a process of its own.
own_dialog() { [ "$(xprop -id "$box" _NET_WM_PID 2>/dev/null | awk '{ print $NF }')" = "$game" ]; }
# Quit clicked: its question, found, with the focus. Sets `box`, and `kind` to what shows it;
# false, with a finding, when none came.
ask_by_quit() {
  local where=$1
  click_quit_button
  box=""
  for _ in $(seq 600); do
    find_box 0 && viewable "$box" && break
    sleep 0.05
  done
  if [ -z "$box" ]; then
    problem "$where: no quit question appeared"
    return 1
  fi
  await 10 box_focused || problem "$where: the box has not the focus (focused: $(focused), the box: $box)"
  kind="the desktop's box"
  own_dialog && kind="the game's own dialog"
  return 0
}
# The hand has answered the box, the game held: the desktop's box goes meanwhile; the game's
# own dialog goes only once the game runs, which it does until its dialog has gone, and is
# held again at once, still on its way back from the question, as a busy machine keeps it.
# Waits so until the moment given (EPOCHREALTIME), when the hand's next click is due: false
# when the box still stands then, the game held.
held_while_the_box_goes() {
  local due=$1
  [ "$kind" = "the game's own dialog" ] && release
  until box_gone; do
    awk -v now="$EPOCHREALTIME" -v due="$due" 'BEGIN { exit !(now < due) }' || break
    sleep 0.005
  done
  hold
  box_gone
}
# Sleeps until the moment given (EPOCHREALTIME).
sleep_until() { sleep "$(awk -v now="$EPOCHREALTIME" -v due="$1" 'BEGIN { w = due-now; printf "%.3f", (w > 0 ? w : 0) }')"; }
# The moment the seconds given after the moment given are over.
moment_after() { awk -v at="$1" -v later="$2" 'BEGIN { printf "%.6f", at + later }'; }
# The hand's next click is due and the box that its last input answered still stands: the
# trial cannot be made as the hand makes it (a click then lands on the box, and one made
# once the box has gone comes later than the hand's). The box goes in its own time, the
# game back on its menu, and the trial is made again; a desktop that is that slow every
# time is told of, and the game not judged by it.
box_outlived_the_pace() {
  local where=$1 answer=$2 pace=$3
  release
  if ! await 30 box_gone; then
    problem "$where: $answer did not answer $kind ($(desktop_state))"
    answer_box Escape
    return 1
  fi
  echo "$label: $where: $kind still stood $pace s after $answer, when Play's click was due; asked again" >&2
  await 30 game_back
  sleep "$past_double_click"
}
# The hand answers the question with the command given, the game held from before, and its
# next click is due the seconds given after (sets `due`): 0 when the box went by then; 1 when
# it still stood and has been let go, for the question to be asked again
# (box_outlived_the_pace); 2 when it never went (told).
answered_held() {
  local where=$1 pace=$2 answer=$3 made_at
  shift 3
  hold
  # Timed from before the call: each input is made the same while into its call.
  made_at=$EPOCHREALTIME
  "$@"
  due=$(moment_after "$made_at" "$pace")
  held_while_the_box_goes "$due" && return 0
  box_outlived_the_pace "$where" "$answer" "$pace" && return 1
  return 2
}
# Play clicked at the point given once the hand's click is due (`due`), the game held until
# 0.5 s after it (play_taken): it leaves the menu, and the answer given (named) left the game
# running; the screen is kept under the trial's name. False when it was not taken (told).
play_when_due() {
  local where=$1 x=$2 y=$3 answer=$4 finding=$5
  sleep_until "$due"
  play_taken "$x" "$y" || { problem "$where: $finding"; return 1; }
  kill -0 "$game" 2>/dev/null || fail "$where: $answer ended the game"
  "$screenshot" "$pictures/$where.png" || fail "no screenshot"
}
# Every try's box outlived the hand's pace: the trial was never made as the hand makes it,
# which is told beside the check's summary (in the variable named) and not held against the
# game.
pace_never_met() {
  local where=$1 answer=$2 pace=$3
  echo "$label: $where: not tried: $kind outlived the hand's pace each time" >&2
  printf -v "$4" '%s then Play not tried: %s stood longer than %s s after %s each time' \
    "$answer" "$kind" "$pace" "$answer"
}
# How soon after Escape the hand clicks Play where the pointer rested on the box: within
# the double-click time (500 ms) of the answer, and where it was then, so that a game that
# took the key's answer for a click would take Play's click for that click's second (a
# double click on the box) and drop it; a hand that goes on at once after seeing the box go.
escape_to_play=0.3
# The quit question answered by Escape with the pointer resting on the box where it stands
# over Play (the box comes in the middle of the game, over Play's bottom, frame and all):
# Play, clicked there $escape_to_play s after Escape, once the box went, within the
# double-click time and distance of where the pointer was at the answer, is taken, as a key
# answered and not a click. The game is held from before Escape until 0.5 s after the click,
# as a busy machine holds it: it hears of the answer, and of the click, only then, and tells
# them apart by when the hand made them (held_while_the_box_goes). Where this desktop's fonts
# keep the box off Play, Play's middle. A box still up when the click is due is let go, and
# the question asked again (box_outlived_the_pace).
escape_then_play() {
  local where=escape_then_play left top right bottom x=640 y=350 on="off the box" kind try due
  local box_top box_bottom box_left box_right made=
  for try in 1 2 3; do
    x=640 y=350 on="off the box"
    ask_by_quit "$where" || return
    # Play spans 522 to 758 across and 312 to 388 down.
    read -r box_left box_top box_right box_bottom <<<"$(box_frame)"
    top=$((box_top > 312 ? box_top : 312))
    bottom=$((box_bottom < 388 ? box_bottom : 388))
    left=$((box_left > 522 ? box_left : 522))
    right=$((box_right < 758 ? box_right : 758))
    if [ "$top" -le "$bottom" ] && [ "$left" -le "$right" ]; then
      x=$(((left + right) / 2))
      y=$(((top + bottom) / 2))
      on="on the box"
    fi
    # The pointer comes to rest there, a moment before the hand presses Escape.
    xdotool mousemove "$x" "$y"
    sleep 0.2
    answered_held "$where" "$escape_to_play" Escape xdotool key Escape
    case $? in
    0) made=1 && break ;;
    2) return ;;
    esac
  done
  [ -n "$made" ] || { pace_never_met "$where" Escape "$escape_to_play" escape_summary; return; }
  play_when_due "$where" "$x" "$y" Escape "Play, clicked at $x $y $escape_to_play s after Escape answered $kind (its frame from $box_left $box_top to $box_right $box_bottom), the game held from before Escape until 0.5 s after the click, did not leave the menu" ||
    return
  escape_summary="Play clicked at $x $y ($on, $kind from $box_left $box_top to $box_right $box_bottom) $escape_to_play s after Escape answered the question there (try $try), the game held meanwhile: taken"
}
menu_title_gone() { ! menu_title; }
# Play clicked at the point given, the game held until 0.5 s after: once it runs, it leaves
# the menu.
play_taken() {
  xdotool mousemove "$1" "$2" click 1
  sleep 0.5
  release
  # The level map may take seconds to load on a busy machine: a click not taken never
  # leaves the menu.
  await 60 menu_title_gone
}
# How soon after the click on "No" the hand clicks Play: a second click of a hand that goes
# on to Play at once, past the double-click time (500 ms), so that it is a click of its own,
# not a double click's second, though it comes where "No" stood; well within a second.
no_to_play=0.828
# The quit question answered by a click on its "No" (found on the screen by its label), and
# Play clicked $no_to_play s after that click, once the box went, where "No" stood when that
# was over Play, else in its middle: it is taken, the game held from before the click on
# "No" until 0.5 s after Play's, as a busy machine holds it, so that it hears of the answer
# and of Play's click only then and tells them apart by when the hand made them
# (held_while_the_box_goes). A box still up when the click is due is let go, and the
# question asked again (box_outlived_the_pace).
no_clicked_then_play() {
  local where=no_clicked_then_play kind bx by bw bh found nx ny due try made=
  local px=640 py=350 at="in Play's middle"
  for try in 1 2 3; do
    px=640 py=350 at="in Play's middle"
    ask_by_quit "$where" || return
    await 10 box_drawn
    read -r bx by bw bh <<<"$(geometry "$box")"
    found=$("$screenshot" --find-text "$bx" $((by + bh / 2)) "$bw" $((bh - bh / 2)) No)
    if ! read -r nx ny <<<"$(echo "$found" | sed -n 's/^"No" at //p')" || [ -z "$nx" ]; then
      "$screenshot" "$pictures/$where.png"
      problem "$where: $kind ($bw x $bh at $bx $by) shows no \"No\" in its lower half"
      answer_box Escape
      return
    fi
    nx=$((nx + 5)) ny=$((ny + 4))
    # Play spans 522 to 758 across and 312 to 388 down.
    if [ "$nx" -ge 522 ] && [ "$nx" -le 758 ] && [ "$ny" -ge 312 ] && [ "$ny" -le 388 ]; then
      px=$nx py=$ny at="where \"No\" stood"
    fi
    answered_held "$where" "$no_to_play" "a click on \"No\" at $nx $ny" xdotool mousemove "$nx" "$ny" click 1
    case $? in
    0) made=1 && break ;;
    2) return ;;
    esac
  done
  [ -n "$made" ] || { pace_never_met "$where" "a click on \"No\"" "$no_to_play" no_click_summary; return; }
  play_when_due "$where" "$px" "$py" "a click on \"No\"" "Play, clicked at $px $py ($at) $no_to_play s after a click on \"No\" at $nx $ny answered $kind ($bw x $bh at $bx $by), the game held from before the click on \"No\" until 0.5 s after Play's, did not leave the menu" ||
    return
  no_click_summary="\"No\" clicked at $nx $ny on $kind, then Play at $px $py ($at) $no_to_play s later (try $try), the game held meanwhile: taken"
}

play_desktop() {
  start_and_find
  check_full_screen start "no picture"
  # The first close once the menu is there: while the game starts and loads, a busy machine
  # may keep it from taking the desktop's events for seconds, and openbox, whose ping after
  # a close then goes unanswered, offers to end it in a box of its own, which takes the
  # focus (the full-screen game then minimises itself): the desktop's timing, not the
  # question.
  await 180 menu_shown || problem "start: no menu within 3 minutes"
  question full_screen

  # A first start asks the player's name: OK, then Back from the players' list, then the
  # Screen button, until the menu answers (loading may take a while).
  for _ in $(seq 20); do
    click_name_ok
    sleep 1
    click_players_back
    sleep 1
    click_screen_button
    sleep 1.5
    [ "$(geometry)" != "0 0 $screen_width $screen_height" ] && break
  done
  if ! await 30 in_window; then
    "$screenshot" "$pictures/no_window.png"
    fail "the Screen button gave no 960x640 window (the game's window $window: $(geometry);" \
      "the game's windows now: $(xdotool search --name "^Quillo Tovra$" 2>/dev/null | tr '\n' ' ');" \
      "managed: $(managed | tr '\n' ' '); the game $(kill -0 "$game" 2>/dev/null && echo runs || echo "has ended")"
  fi
  await 30 picture_at_the_bottom || problem "window: its bottom rows are black (mean $(bottom_rows))"
  "$screenshot" "$pictures/window.png" || fail "no screenshot"
  question window

  # Each toggle once the last one is on screen: the window placed and drawn into.
  for turn in 1 2 3; do
    click_screen_button
    check_full_screen "full_screen_$turn"
    [ "$turn" = 3 ] && break
    click_screen_button
    await 30 in_window || problem "turn $turn: back to a window, it is $(geometry)"
    await 30 picture_at_the_bottom || problem "turn $turn: the window's bottom rows are black (mean $(bottom_rows))"
  done
  "$screenshot" "$pictures/full_screen_again.png" || fail "no screenshot"
  double_clicked_quit

  # The desktop minimises the full-screen game, which drew its menu until then: what it
  # takes of the processor drawing is what its idleness minimised is measured against.
  line="Cannot render in minimized mode"
  drawing_before=$(cpu_rate 3)
  xdotool windowminimize "$window"
  await 30 iconic || problem "minimised: the window is $(wm_state), not iconic"
  # The window stays iconic, and the game, once it has taken the minimise (a frame asked of
  # it on the way may still be drawn, and a busy machine has it take the minimise late),
  # takes clearly less of the processor than drawing: spans of 3 s, for at most a minute.
  local states="" idle clock_then cpu_then wait_end
  wait_until 60
  while :; do
    cpu_then=$(game_cpu)
    clock_then=$EPOCHREALTIME
    for _ in $(seq 10); do
      states+="$(wm_state) "
      sleep 0.3
    done
    idle=$(awk -v c="$(game_cpu)" -v t="$EPOCHREALTIME" -v c0="$cpu_then" -v t0="$clock_then" \
      'BEGIN { printf "%.3f", (c - c0) / (t - t0) }')
    clearly_less "$idle" "$drawing_before" || [ "$SECONDS" -ge "$wait_end" ] || continue
    break
  done
  kill -0 "$game" 2>/dev/null || fail "the game ended while minimised"
  [ "$(echo $states | tr ' ' '\n' | sort -u | tr '\n' ' ')" = "Iconic " ] ||
    problem "minimised: the window does not stay iconic (states every 0.3 s: $states)"

  # The desktop's restore (as a task bar does): the picture is back at once, no click.
  xdotool windowactivate "$window" 2>/dev/null
  await 30 normal || problem "restored: the window is still $(wm_state)"
  moving || problem "restored: the picture does not move"
  cp "$work/b.png" "$pictures/restored.png"
  drawing_after=$(cpu_rate 3)
  clearly_less "$idle" "$drawing_before" && clearly_less "$idle" "$drawing_after" ||
    problem "minimised: the game took $idle of a processor, not clearly less than drawing ($drawing_before before, $drawing_after after)"
  # The spell is over once the game draws again: whatever it wrote of it, late or not, is
  # in its log, and it was one spell.
  count=$(grep -c "$line" "$work/out")
  [ "$count" -le 1 ] || problem "minimised: \"$line\" written $count times for one minimised spell"
  check_full_screen restored
  # Minimised and restored again while a busy machine keeps the game from reading either:
  # the player who came back keeps the game, which does not minimise itself after the fact.
  kill -STOP "$game"
  xdotool windowminimize "$window"
  await 30 iconic || problem "held: the window is $(wm_state), not iconic"
  xdotool windowactivate "$window" 2>/dev/null
  await 30 normal || problem "held: restored, the window is still $(wm_state)"
  kill -CONT "$game"
  moving || problem "held: the game, minimised and restored while held, does not draw once it goes on"
  normal || problem "held: the game minimised itself once it went on, after the player had come back"
  check_full_screen held_restored
  menu_title || problem "restored: the menu's title is not shown"
  no_clicked_then_play
  # Back from the level map, where Play went, to the menu (its Back button top left).
  if menu_title_gone; then
    sleep "$past_double_click"
    click_game 102 50
    await 60 menu_title || problem "the level map's Back did not bring the menu back"
  fi
  escape_then_play
  summary="questions owned, in front and focused (each close taken by the game after: ${taken%, }); Quit double-clicked and the game clicked beside its question: asked once, answered by Escape; full screen at 0 0 1280 800 after 3 toggles; minimised iconic, the game taking $idle of a processor (drawing: $drawing_before before, $drawing_after after) and \"$line\" written $count time(s); restored and moving, and again after a minimise and restore made while it was held; ${no_click_summary:-}; ${escape_summary:-}"
}

# The game took the player's name, and could not save the profile: it says so in its log.
save_told() { grep -q "Profile not saved" "$work/out"; }
# The whole message on the box saying that progress cannot be saved: the box within the
# screen, and on it the name of the file not written and why (the save folder is a file).
check_message() {
  local bx by bw bh found ok
  read -r bx by bw bh <<<"$(geometry "$box")"
  [ "$bx" -ge 0 ] && [ $((bx + bw)) -le "$screen_width" ] ||
    problem "unsaved: the box (from x $bx, ${bw} wide) does not fit the screen's width ($screen_width)"
  found=$("$screenshot" --find-text "$bx" "$by" "$bw" "$bh" profile0.dat directory) ||
    problem "unsaved: the box does not show the whole message: $(echo $found)"
  # Its one button in the middle of its width, as a system box puts it: its label in the
  # middle 60 columns of the box's lowest 40 rows, where the button's face is the commonest
  # colour, which the letters are told from.
  ok=$("$screenshot" --find-text $((bx + bw / 2 - 30)) $((by + bh - 40)) 60 40 OK) ||
    problem "unsaved: the box's OK does not stand in the middle of its width (from x $((bx + bw / 2 - 30)), 60 wide)"
  message_summary="${bw}x$bh at $bx $by; $(echo $found $ok)"
}
# A window that belongs to the game's (WM_TRANSIENT_FOR), made but not yet taken by the
# desktop, shown or not: a box on its way, which the desktop, not held, may give the
# keyboard to at any moment (a Return pressed then answers it, and the box is gone before
# the check looks for it). Its maker held, none can come meanwhile; asked twice, as the
# server may not yet have read what the maker sent it before it was held. Sets `coming`.
box_on_its_way() {
  coming=$("$screenshot" --owned-by "$window" | head -n 1)
  [ -n "$coming" ]
}
play_unsaved() {
  saves="$work/unwritable"
  mkdir -p "$saves"
  : >"$saves/Kembra Entertainment"
  start_and_find
  # The name is typed and confirmed once the menu is there (a first start shows the name's
  # entry over it), and again until the game takes it: it says in its log that the profile
  # could not be saved, then shows its box. The game is held while the name is typed, after
  # a look that it has not taken the name yet: no box of its can come meanwhile, which the
  # name's Return would answer, and it reads the keys once it runs again, however late.
  # The hand presses Return twice: the second Return, made to the game's window as the game
  # takes the first, before its box is there, answers nothing. The game is held for it as
  # soon as its log tells, with the process it shows the desktop's box from, while its
  # window has the keyboard and no box of its is there, not even on its way to the desktop.
  await 90 menu_shown
  local typed=0 second="not pressed: the game did not take the name"
  for _ in $(seq 6); do
    hold
    if save_told || find_box 0; then
      release
      break
    fi
    xdotool type --delay 50 Ann
    xdotool key Return
    release
    typed=$((typed + 1))
    # A look every few milliseconds, for at most 25 s a try: the tries end within the
    # check's time however slow the game is to take the name.
    local until=$((SECONDS + 25))
    while ! save_told && [ "$SECONDS" -lt "$until" ]; do
      sleep 0.005
    done
    save_told ||
      echo "$label: unsaved: the name, typed and confirmed (try $typed), was not taken within 25 s ($(desktop_state))" >&2
    if save_told; then
      # The game held, and the process it may have started to show the desktop's box.
      hold
      local helpers
      helpers=$(pgrep -P "$game" | tr '\n' ' ')
      [ -z "$helpers" ] || kill -STOP $helpers 2>/dev/null
      if find_box 0; then
        second="not pressed: the box $box came first"
      elif box_on_its_way || box_on_its_way; then
        second="not pressed: the box's window $coming was there, not yet taken by the desktop"
      elif [ "$(focused)" != "$window" ]; then
        second="not pressed: the keyboard was not on the game's window but on $(focused)"
      else
        xdotool key Return
        second="pressed before the box came: it answered nothing"
      fi
      [ -z "$helpers" ] || kill -CONT $helpers 2>/dev/null
      release
      break
    fi
  done
  save_told || problem "unsaved: the game did not take the name, typed $typed time(s): its log does not say that the profile could not be saved ($(desktop_state))"
  find_box 60
  if [ -z "$box" ]; then
    "$screenshot" "$pictures/unsaved_no_box.png"
    problem "unsaved: no box said that progress cannot be saved ($(desktop_state)); the game's log: $(grep -c "Profile not saved" "$work/out") time(s) \"Profile not saved\"; last lines: $(tail -n 3 "$work/out" | tr '\n' ' ')"
  elif check_box unsaved; then
    "$screenshot" "$pictures/unsaved_box.png" || fail "no screenshot"
    check_message
    answer_box Return
    xwininfo -id "$box" >/dev/null 2>&1 && problem "unsaved: Return did not answer the box ($(desktop_state))"
    check_back unsaved
    xwininfo -id "$window" | grep -q "Map State: IsViewable" || problem "unsaved: the game's window is not mapped"
    xprop -id "$window" _NET_WM_STATE | grep -q _NET_WM_STATE_FULLSCREEN ||
      problem "unsaved: the game is not full screen ($(xprop -id "$window" _NET_WM_STATE))"
    moving || problem "unsaved: the picture does not move after the box"
    cp "$work/b.png" "$pictures/unsaved_answered.png"
    check_full_screen unsaved
  fi
  summary="the box saying that progress cannot be saved in front and focused (${message_summary:-}); a second Return $second; after it the game full screen, focused and moving"
}

# The box telling of five damaged files at a start on the smallest screen.
play_damaged() {
  local folder index bx by bw bh left top right bottom ax ay aw ah shown ok
  saves="$work/home/.local/share"
  folder="$saves/Kembra Entertainment/Quillo Tovra"
  mkdir -p "$folder"
  for index in 0 1 2 3 4; do
    printf '\x02\0\0\0v3\x07\0\0\0Annabel\x01\0\0\0\x3f\0\0\0\x3f\0\1\1\xfb\xff\xff\xff\0\0' \
      >"$folder/profile$index.dat"
  done
  start_game "$quillo"
  # The box comes at the end of the loading, before the game's window is shown: the first
  # window the desktop manages.
  window=0
  find_box 180 || fail "damaged: no box told of the damaged files"
  await 30 viewable "$box" || problem "damaged: the box is not mapped"
  await 30 box_drawn || problem "damaged: the box's place ($(geometry "$box")) does not show the box: mostly $(box_place)%"
  "$screenshot" "$pictures/damaged_box.png" || fail "no screenshot"
  read -r bx by bw bh <<<"$(geometry "$box")"
  read -r left top right bottom <<<"$(box_frame)"
  # The screen less what the desktop keeps for itself (a panel along an edge).
  read -r ax ay aw ah <<<"$(xprop -root _NET_WORKAREA 2>/dev/null | sed -n 's/.*= //p' | tr -d ',' | cut -d ' ' -f 1-4)"
  [ -n "${ah:-}" ] || read -r ax ay aw ah <<<"0 0 $screen_width $screen_height"
  [ "$left" -ge "$ax" ] && [ "$top" -ge "$ay" ] && [ "$right" -lt $((ax + aw)) ] && [ "$bottom" -lt $((ay + ah)) ] ||
    problem "damaged: the box's frame ($left $top to $right $bottom) does not fit the screen's ${aw}x$ah at $ax $ay" \
      "that the desktop leaves to windows"
  shown=$("$screenshot" --find-text "$bx" "$by" "$bw" "$bh" profile0.dat profile4.dat folder) ||
    problem "damaged: the box does not show the first file and name the last and their folder: $(echo $shown)"
  ok=$("$screenshot" --find-text $((bx + bw / 2 - 30)) $((by + bh - 40)) 60 40 OK) ||
    problem "damaged: the box's OK does not stand in the middle of its width, at its bottom"
  answer_box Return || problem "damaged: Return did not answer the box"
  find_window
  for index in 0 1 2 3 4; do
    grep -q "/profile$index.dat\" (" "$work/out" || problem "damaged: the log does not name profile$index.dat"
  done
  summary="the box telling of five damaged files within the ${aw}x$ah the desktop leaves (${bw}x$bh at $bx $by, its frame $left $top to $right $bottom; $(echo $shown $ok)); answered, the game's window came"
}

# "crash", on 1280x800: the game, full screen once its menu is there (a first start's
# default), is killed by SIGSEGV. The question whether to keep the full report, asked by a
# fresh run of the program while the dying game waits, stands in front of the frozen game:
# above it in the X server's stacking order, drawn where it stands on the screen, mapped and
# with the focus. "No" (Escape) answers it: the game ends with status 255, its small dump
# written and no full one.
# The stacking order is the X server's, which is what the screen shows: jwm lists the
# windows of one layer in its _NET_CLIENT_LIST_STACKING from the top down, the box below the
# game it stands in front of (openbox's list agrees with the server's).
#
# The windows on the screen from the topmost down, as decimal ids: the root window's
# children (a managed window stands there in its manager's frame, or as itself).
top_down() {
  local id
  for id in $(xwininfo -root -children 2>/dev/null | awk '$1 ~ /^0x/ { print $1 }'); do
    printf '%d\n' "$id"
  done
}
# The root window's child that holds a window (its frame, or the window itself).
top_level() {
  local id=$1 parent root
  root=$(xwininfo -root 2>/dev/null | awk '/Window id:/ { print $4; exit }')
  for _ in 1 2 3 4 5 6 7 8; do
    parent=$(xwininfo -id "$id" -tree 2>/dev/null | awk '/Parent window id:/ { print $4 }')
    [ -n "$parent" ] || return 1
    [ "$((parent))" = "$((root))" ] && echo "$id" && return 0
    id=$((parent))
  done
  return 1
}
# The box stands above the game's window on the screen.
box_above_the_game() {
  local box_top game_top
  box_top=$(top_level "$box") && game_top=$(top_level "$window") || return 1
  top_down | awk -v box="$box_top" -v game="$game_top" '
    $1 == box && !g { b = NR } $1 == game { g = NR } END { exit !(b && g) }'
}
# What the stacking shows, for a finding and the summary: where the question and the game
# stand from the top down, and the manager's list.
stacking_state() {
  local box_top game_top
  box_top=$(top_level "$box")
  game_top=$(top_level "$window")
  top_down | awk -v box="${box_top:-none}" -v game="${game_top:-none}" '
    $1 == box { b = NR } $1 == game { g = NR }
    END { printf "the question %s from the top, the game %s, of %d windows; ", b ? b : "nowhere", g ? g : "nowhere", NR }'
  echo "the game $(xprop -id "$window" _NET_WM_STATE | sed 's/.*= //'); the manager's list, bottom to top:" \
    "$(xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //') (the question $(printf '0x%x' "$box"), the game $(printf '0x%x' "$window"))"
}
crash_question_up() { box_up && box_above_the_game; }
crash_question_up_or_gone() { crash_question_up || box_gone; }
game_ended() { ! kill -0 "$game" 2>/dev/null || [ "$(awk '{ print $3 }' "/proc/$game/stat" 2>/dev/null)" = Z ]; }
dumps() { find "$work/data" -name "$1-*.dmp" 2>/dev/null; }
play_crash() {
  local where=crash status stacked shown dump
  start_and_find
  await 180 menu_shown || problem "$where: no menu within 3 minutes"
  check_full_screen "$where"
  xprop -id "$window" _NET_WM_STATE | grep -q _NET_WM_STATE_FULLSCREEN ||
    problem "$where: the game is not full screen before the fault ($(xprop -id "$window" _NET_WM_STATE))"
  kill -SEGV "$game"
  # The question comes from a fresh run of the program, which starts as slowly as the
  # machine lets it.
  if ! find_box 120; then
    "$screenshot" "$pictures/crash_no_question.png"
    fail "$where: no question came after SIGSEGV (managed: $(managed | tr '\n' ' '); the game $(game_ended &&
      echo "has ended" || echo "waits"); its log: $(tail -n 3 "$work/out" | tr '\n' ' '))"
  fi
  await 60 crash_question_up_or_gone
  box_gone && fail "$where: the question went before the check answered it: $(desktop_state)"
  "$screenshot" "$pictures/crash_question.png" || fail "no screenshot"
  stacked=$(stacking_state)
  box_above_the_game || problem "$where: the question is not above the full-screen game: $stacked"
  viewable "$box" || problem "$where: the question is not mapped ($(xwininfo -id "$box" 2>&1 | grep 'Map State'))"
  [ "$(focused)" = "$box" ] || problem "$where: the question has not the focus (focused: $(focused), the question: $box)"
  shown="$(geometry "$box"): mostly $(box_place)%"
  box_drawn || problem "$where: the question's place ($shown) shows the game, not the question"
  answer_box Escape || problem "$where: Escape did not answer the question ($(desktop_state))"
  await 60 game_ended || fail "$where: the game did not end after \"No\""
  wait "$game"
  status=$?
  [ "$status" = 255 ] || problem "$where: the game ended with status $status, not 255"
  dump=$(dumps minidump)
  [ -n "$dump" ] || problem "$where: no small dump was written"
  [ -z "$(dumps fulldump)" ] || problem "$where: \"No\" wrote a full dump: $(dumps fulldump)"
  summary="the question after SIGSEGV in full screen in front of the game ($stacked; the question's place $shown), focused; \"No\": status $status, small dump only"
}

case $part in
crash) play_crash ;;
desktop) play_desktop ;;
unsaved) play_unsaved ;;
damaged) play_damaged ;;
*) fail "no part \"$part\"" ;;
esac
[ "$problems" = 0 ] || fail "$problems finding(s)"
echo "$label ($part): $summary; screenshots in $pictures"
