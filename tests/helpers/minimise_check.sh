#!/bin/bash
# The game in full screen on a (virtual) display, as a player who switches away meets it:
# losing the focus minimises the window: the picture stands still, the log stops growing,
# and the process takes clearly less of the processor than the same game drawing (before
# and after); the game says so in its log at most once for the spell (once when a frame
# was asked of it); the focus back brings the picture back, moving again (screenshot kept).
# A display without a window manager ignores the minimise itself, so the window never
# really leaves the screen: the focus is what tells the game it is back. Every wait is for
# what the game does in its own time, however busy the machine. Away and back while the
# game is held (as a busy machine holds it), it is back too, drawing, once it goes on.
#
#   minimise_check.sh <quillo> <x_screenshot> <restored.png>
set -u
quillo=$1
screenshot=$2
picture=$3

label="minimise"
source "$(dirname "$0")/xvfb_session.sh"
start_xvfb 1024x768x24
export SDL_AUDIODRIVER=dummy
start_game "$quillo"

root=$(xdotool search --maxdepth 0 --name "" 2>/dev/null | head -n 1)
[ -n "$root" ] || fail "the root window was not found"

line="Cannot render in minimized mode"
# Two screenshots a second apart, the pointer moved in between (the game draws its own
# cursor, so that a screen that happens to stand still, a logo held or a menu, still shows
# whether frames are drawn): they differ when the game draws, and are alike when it does not.
pair() {
  "$screenshot" "$work/a.png" || fail "no screenshot"
  pointer_x=$((pointer_x == 200 ? 500 : 200))
  xdotool mousemove "$pointer_x" 300
  sleep 1
  "$screenshot" "$work/b.png" || fail "no screenshot"
}
pointer_x=200
moves() { pair && ! cmp -s "$work/a.png" "$work/b.png"; }
stands_still() { pair && cmp -s "$work/a.png" "$work/b.png"; }

# Drawing, in the window that stays.
find_game_window
await 180 moves || fail "the picture does not move before the focus goes"
find_game_window
await 60 moves || fail "the picture does not move before the focus goes"
drawing_before=$(cpu_rate 3)

# Away: the focus goes to the desktop; the game has taken it once its picture stands still.
xdotool windowfocus "$root"
away=$SECONDS
# Twice, so that a game a busy machine kept from drawing for a second is not taken for one
# that stopped.
still_twice() { stands_still && stands_still; }
await 120 still_twice || fail "the picture still moves $((SECONDS - away)) s after the focus went"
size_before=$(stat -c %s "$work/out")
idle=$(cpu_rate 3)
size_after=$(stat -c %s "$work/out")
# A machine whose other work eased off while the game drew, and came back as it idled, is
# given two more spans: a game that keeps working minimised takes as much in each.
for _ in 1 2; do
  clearly_less "$idle" "$drawing_before" && break
  idle=$(cpu_rate 3)
done
kill -0 "$game" 2>/dev/null || fail "the game ended while minimised"
grown=$((size_after - size_before))
stands_still || fail "the picture moves again while minimised"

# Back: the focus returns to the game, which draws again.
xdotool windowfocus "$window"
await 120 moves || fail "the picture does not move again once the focus is back"
cp "$work/b.png" "$picture"
drawing_after=$(cpu_rate 3)

# The spell is over once the game draws again: whatever it wrote of it, late or not, is in
# its log, and it is one spell.
count=$(grep -c "$line" "$work/out")
[ "$count" -le 1 ] || fail "\"$line\" written $count times for one minimised spell"
[ "$grown" -lt 4096 ] || fail "the log grew by $grown bytes in 3 s while minimised"

# Away and back while a busy machine keeps the game from reading either: the player who
# came back finds it drawing; it does not minimise itself after the fact.
kill -STOP "$game"
xdotool windowfocus "$root"
xdotool windowfocus "$window"
kill -CONT "$game"
await 120 moves || fail "away and back while the game was held, the picture does not move once it goes on"
held_count=$(grep -c "$line" "$work/out")
[ "$held_count" = "$count" ] || fail "away and back while the game was held, it took itself for minimised (\"$line\" written again)"
cp "$work/b.png" "$picture"
clearly_less "$idle" "$drawing_before" && clearly_less "$idle" "$drawing_after" ||
  fail "minimised, the game took $idle of a processor, not clearly less than drawing ($drawing_before before, $drawing_after after)"
echo "minimise: \"$line\" written $count time(s); minimised, $idle of a processor (drawing: $drawing_before before, $drawing_after after) and $grown bytes of log in 3 s; restored and moving again, and after an away and back made while it was held; screenshot in $picture"
