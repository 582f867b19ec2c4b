#!/bin/bash
# The display the game shows its frames on goes away (the X server ends, as it does when
# the desktop session closes): the game ends with it, with status 5, without a crash dump
# and without asking the crash question.
#
#   display_lost_check.sh <quillo> <x_screenshot>
set -u
quillo=$1
screenshot=$2

label="display lost"
source "$(dirname "$0")/xvfb_session.sh"
start_xvfb 1024x768x24
start_game "$quillo"

find_game_window
# Frames are shown in the window (the splash fades in from black), however long a busy
# machine made the start.
drawn() { [ "$("$screenshot" --mean 0 0 1024 768)" -gt 10 ]; }
await 120 drawn || fail "the game showed no frame"
kill -0 "$game" 2>/dev/null || fail "the game ended before its display went"

kill -TERM "$xvfb" 2>/dev/null
wait "$xvfb" 2>/dev/null
xvfb=
# At once, however busy the machine: only a game that goes on takes two minutes.
game_ended() { ! kill -0 "$game" 2>/dev/null; }
await 120 game_ended || fail "the game kept running after its display went"
wait "$game"
status=$?
game=
[ "$status" = 5 ] || fail "the game ended with status $status, not the display-lost status 5"
dumps=$(find "$work/data" -name 'minidump-*' 2>/dev/null)
[ -z "$dumps" ] || fail "the game wrote a crash dump when its display went: $(head -n 12 $dumps | tr '\n' ' ')"
grep -q "terminate called" "$work/out" && fail "the game ended through std::terminate"
echo "display lost: the game ended with status $status, no crash dump"
