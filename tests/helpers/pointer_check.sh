#!/bin/bash
# The window layer on a virtual display: the pointer read where the hand put it, not where
# the last move the game read left it, and set there it does not move; its buttons read held
# while the hand holds them.
#
#   pointer_check.sh <pointer_program>
set -u
label="pointer"
source "$(dirname "$0")/xvfb_session.sh"
start_xvfb 640x480x24
"${tied[@]}" "$1"
