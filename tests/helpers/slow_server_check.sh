#!/bin/bash
# A server that names its display before it listens there, as a busy machine may have Xvfb
# do: start_xvfb returns only once the display answers, so that what a check starts next (a
# window manager, the game) opens it instead of giving up.
#
#   slow_server_check.sh
set -u
label="slow server"
source "$(dirname "$0")/xvfb_session.sh"

# In the server's place: a number written at once to the descriptor -displayfd names, and
# the real server on that display some seconds later.
mkdir -p "$work/bin"
cat >"$work/bin/Xvfb" <<'SERVER'
#!/bin/bash
args=()
while [ $# -gt 0 ]; do
  case $1 in
  -displayfd) shift ;;
  *) args+=("$1") ;;
  esac
  shift
done
# A free number far above those servers choose for themselves.
for _ in $(seq 50); do
  number=$((1000 + RANDOM % 30000))
  [ -e "/tmp/.X$number-lock" ] || [ -e "/tmp/.X11-unix/X$number" ] || break
done
echo "$number" >&3
exec 3>&-
sleep 5
exec "$REAL_XVFB" ":$number" "${args[@]}"
SERVER
chmod +x "$work/bin/Xvfb"
REAL_XVFB=$(command -v Xvfb) || fail "no Xvfb"
export REAL_XVFB

started=$SECONDS
PATH="$work/bin:$PATH" start_xvfb 640x480x24
xdotool getdisplaygeometry >/dev/null 2>&1 || fail "$DISPLAY does not answer once start_xvfb has returned"
echo "$label: $DISPLAY answered when start_xvfb returned, $((SECONDS - started)) s after the start"
