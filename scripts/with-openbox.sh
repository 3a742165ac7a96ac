#!/usr/bin/env bash
# Runs a command on the X display $DISPLAY (Xvfb, from xvfb-run) with openbox
# managing its windows: openbox is started, the command runs once openbox has
# finished starting, and openbox ends with the command. The command's exit
# status is the script's.
set -uo pipefail
ready=$(mktemp -u)
openbox --sm-disable --startup "touch $ready" >/dev/null 2>&1 &
wm=$!
for _ in $(seq 200); do
  [ -e "$ready" ] && break
  kill -0 "$wm" 2>/dev/null || break
  sleep 0.05
done
if [ ! -e "$ready" ]; then
  echo "with-openbox.sh: openbox did not start on display ${DISPLAY:-(none)}" >&2
  kill "$wm" 2>/dev/null
  exit 1
fi
rm -f "$ready"
"$@"
status=$?
kill "$wm" 2>/dev/null
wait "$wm" 2>/dev/null
exit $status
