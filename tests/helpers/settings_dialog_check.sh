#!/bin/bash
# The video-mode dialog on a (virtual) display, as a user meets it: `quillo settings`
# shows it, a screenshot is kept for review, the "Full screen" list is set to window
# mode and the OK button ("Play") pressed with real pointer clicks, and the choice must
# land in videosettings.ini under the user's data folder. Each click waits for what the one
# before it brought on screen (the dialog drawn, the list open, the choice shown).
#
#   settings_dialog_check.sh <quillo> <x_screenshot> <screenshot.png>
set -u
quillo=$1
screenshot=$2
picture=$3

label="settings dialog"
source "$(dirname "$0")/xvfb_session.sh"
start_xvfb 800x600x24
start_game "$quillo" settings

window=$(timeout 60 xdotool search --sync --name "video mode" 2>/dev/null | head -n 1)
[ -n "$window" ] || fail "no dialog window appeared"
# The dialog drawn: its place shows its light background.
drawn() {
  eval "$(xdotool getwindowgeometry --shell "$window")"
  [ "$("$screenshot" --dominant "$X" "$Y" "$WIDTH" "$HEIGHT" | cut -d ' ' -f 1-3)" = "240 240 240" ]
}
await 60 drawn || fail "the dialog was not drawn"
"$screenshot" "$picture" || fail "no screenshot"

eval "$(xdotool getwindowgeometry --shell "$window")"
click() { xdotool mousemove $((X + $1)) $((Y + $2)) click 1; }
# The text stands in the row of the lists at that height of the dialog.
shows() { "$screenshot" --find-text $((X + 190)) $((Y + $1 - 12)) $((WIDTH - 190)) 24 "$2" >/dev/null; }
# Rows are 23 pixels apart from y 17; the lists start at x 190; the buttons follow the
# five rows and a separator, 100 wide each and together in the middle of the 480.
click 330 40   # open "Full screen"
await 30 shows 64 "No (Window mode)" || fail "the \"Full screen\" list did not open"
click 330 64   # its first entry: "No (Window mode)"
await 30 shows 40 "No (Window mode)" || fail "the \"Full screen\" list does not show the choice"
click 186 136  # OK

settings="$work/data/Kembra Entertainment/Quillo Tovra/videosettings.ini"
await 30 test -s "$settings" || fail "OK wrote no videosettings.ini"
grep -q 'Fullscreen="No (Window mode)"' "$settings" || fail "the choice was not saved: $(cat "$settings")"
grep -q "counts as cancelled" "$work/out" && fail "the dialog was not shown"
echo "settings dialog: shown, clicked and saved; screenshot in $picture"
