#!/usr/bin/env bash
# Runs a command with an input method of its own on the X display $DISPLAY:
# a session D-Bus of its own, and fcitx5 (with anthy) or ibus-daemon (with
# ibus-anthy) started on it. The bus and the input method run with a home,
# XDG folders and settings of their own, in a new folder, and never read or
# write the caller's; the command keeps the caller's folders and gets the
# bus, the input method's address and Qt's input context (QT_IM_MODULE,
# XMODIFIERS). The command runs once the input method answers. An input
# method that is missing, does not come up or ends during the run fails it
# (status 1), loudly: it is never skipped.
#
# The bus and the input method end with the script, however it ends: at
# its end, at SIGTERM, SIGHUP or SIGINT (the command too), and when it is
# killed (they carry a parent-death signal; a watcher outside the script's
# processes removes the folder).
#   with-input-method.sh fcitx5|ibus command [args...]
set -uo pipefail
im=${1:-}
shift || true
if [ -z "$im" ] || [ $# -eq 0 ]; then
  echo "usage: with-input-method.sh fcitx5|ibus command [args...]" >&2
  exit 2
fi
log=''
fail() {
  echo "with-input-method.sh: $*" >&2
  [ -n "$log" ] && [ -s "$log" ] && sed 's/^/  | /' "$log" >&2
  exit 1
}
[ -n "${DISPLAY:-}" ] || fail "no X display (DISPLAY is not set)"
case "$im" in
  fcitx5) tools=(fcitx5 dbus-send) ;;
  ibus) tools=(ibus-daemon ibus) ;;
  *) fail "unknown input method '$im' (fcitx5 or ibus)" ;;
esac
for tool in dbus-daemon setpriv "${tools[@]}"; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/install-deps.sh installs it)"
done
case "$im" in
  fcitx5)
    ls /usr/lib/*/fcitx5/anthy.so >/dev/null 2>&1 || fail "fcitx5's anthy is not installed (fcitx5-anthy)" ;;
  ibus)
    [ -e /usr/share/ibus/component/anthy.xml ] || fail "ibus-anthy is not installed" ;;
esac

own=$(mktemp -d -t kestrin-im.XXXXXX) || fail "no folder of its own"
log=$own/im.log
: >"$log"
# The folders of the bus and the input method.
im_env=(HOME="$own/home" XDG_CONFIG_HOME="$own/home/.config" XDG_DATA_HOME="$own/home/.local/share"
        XDG_CACHE_HOME="$own/home/.cache" XDG_STATE_HOME="$own/home/.local/state" XDG_RUNTIME_DIR="$own/runtime")
mkdir -p "$own/home/.config" "$own/home/.local/share" "$own/home/.cache" "$own/home/.local/state" "$own/runtime"
chmod 700 "$own/runtime"

# The start time of process $1 (tells it from a later one with its id).
started() { local s; s=$(cat "/proc/$1/stat" 2>/dev/null) || return 1; s=${s##*) }; set -- $s; echo "${20}"; }
# The watcher: once this script has ended, by any way, it waits (2 s at
# most) for the bus and the input method, which their parent-death signal
# ends, and removes the folder. Outside the script's processes (a time-out
# of ctest kills those), its output nowhere.
me=$$ my_start=$(started $$)
(
  setsid bash -c "$(declare -f started)"'
    me=$1 my_start=$2 own=$3
    while [ -d "$own" ] && [ "$(started "$me")" = "$my_start" ]; do sleep 0.2; done
    [ -d "$own" ] || exit 0
    for _ in $(seq 20); do
      left=0
      for pid in $(cat "$own/pids" 2>/dev/null); do kill -0 "$pid" 2>/dev/null && left=1; done
      [ "$left" = 0 ] && break
      sleep 0.1
    done
    rm -rf "$own"' watcher "$me" "$my_start" "$own" </dev/null >/dev/null 2>&1 &
)

bus_pid='' im_pid='' cmd_pid=''
# Process $1 ends: SIGTERM to it (and its group with -g), SIGKILL after 2 s.
end_process() {
  local group=0 pid
  if [ "$1" = -g ]; then group=1; shift; fi
  pid=$1
  [ -n "$pid" ] || return 0
  if [ "$group" = 1 ]; then kill -TERM -- "-$pid" 2>/dev/null; fi
  kill -TERM "$pid" 2>/dev/null
  for _ in $(seq 40); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  if [ "$group" = 1 ]; then kill -KILL -- "-$pid" 2>/dev/null; fi
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
}
clean_up() {
  trap '' INT TERM HUP
  end_process "$cmd_pid"
  # The input method's process group (its engines with it), then the bus.
  end_process -g "$im_pid"
  end_process "$bus_pid"
  rm -rf "$own"
}
trap clean_up EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# Starts "$@" in the background with the folders of its own, its output in
# the log, ended with SIGTERM when this script ends; sets started_pid.
start_own() {
  setpriv --pdeathsig TERM env "${im_env[@]}" "$@" </dev/null >>"$log" 2>&1 &
  started_pid=$!
  echo "$started_pid" >>"$own/pids"
}

# The bus starts no service on demand: a call to an input method that is
# not up yet must not start another copy of it.
cat >"$own/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$own</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
# In the foreground (a bus that forks would lose the parent-death signal).
start_own sh -c 'exec dbus-daemon --config-file="$1" --nofork --print-address=3 3>"$2"' bus "$own/bus.conf" "$own/bus.address"
bus_pid=$started_pid
for _ in $(seq 200); do
  [ -s "$own/bus.address" ] && break
  kill -0 "$bus_pid" 2>/dev/null || break
  sleep 0.05
done
DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$own/bus.address" 2>/dev/null)
[ -n "$DBUS_SESSION_BUS_ADDRESS" ] || fail "the session bus did not start"
export DBUS_SESSION_BUS_ADDRESS

# Waits for the command to succeed, run with the input method's folders:
# up to $wait_s seconds of wall time, however slow the command is on a busy
# machine (an input method that starts on such a machine may take half a
# minute); false when it did not, or the input method ended.
wait_s=60
wait_for() {
  local end=$((${EPOCHREALTIME/./} + wait_s * 1000000))
  while :; do
    env "${im_env[@]}" "$@" >/dev/null 2>&1 && return 0
    kill -0 "$im_pid" 2>/dev/null || return 1
    [ "${EPOCHREALTIME/./}" -lt "$end" ] || return 1
    sleep 0.05
  done
}

case "$im" in
  fcitx5)
    # One group: the keyboard (the input method off) and anthy (on).
    mkdir -p "$own/home/.config/fcitx5"
    cat >"$own/home/.config/fcitx5/profile" <<'PROFILE'
[Groups/0]
Name=Default
Default Layout=us
DefaultIM=anthy

[Groups/0/Items/0]
Name=keyboard-us
Layout=

[Groups/0/Items/1]
Name=anthy
Layout=

[GroupOrder]
0=Default
PROFILE
    start_own setsid fcitx5 --disable=all --enable=dbus,dbusfrontend,xcb,keyboard,anthy,classicui
    im_pid=$started_pid
    # Ready once its controller answers with anthy loaded.
    wait_for sh -c 'dbus-send --session --print-reply --dest=org.fcitx.Fcitx5 /controller \
                      org.fcitx.Fcitx.Controller1.AvailableInputMethods | grep -q "\"anthy\""' ||
      fail "fcitx5 did not start with anthy"
    export QT_IM_MODULE=fcitx XMODIFIERS=@im=fcitx
    ;;
  ibus)
    # Settings in a key file of its own: anthy starts in hiragana (its own
    # default is Latin).
    im_env+=(GSETTINGS_BACKEND=keyfile)
    mkdir -p "$own/home/.config/glib-2.0/settings"
    cat >"$own/home/.config/glib-2.0/settings/keyfile" <<'KEYFILE'
[org/freedesktop/ibus/engine/anthy/common]
input-mode=0
KEYFILE
    # Its engines are the system's Python programs: the system's python3
    # comes first for them.
    start_own env PATH="/usr/bin:/bin:$PATH" setsid ibus-daemon --panel=disable --emoji-extension=disable \
      --config=disable --cache=refresh
    im_pid=$started_pid
    # Its address file, in its own folders, is given to the command (Qt
    # reads the file, the ibus tools the address).
    wait_for ibus engine xkb:us::eng || fail "ibus-daemon did not start"
    IBUS_ADDRESS_FILE=$(ls "$own"/home/.config/ibus/bus/* 2>/dev/null | head -n 1)
    IBUS_ADDRESS=$(sed -n 's/^IBUS_ADDRESS=//p' "$IBUS_ADDRESS_FILE" 2>/dev/null)
    [ -n "$IBUS_ADDRESS" ] || fail "ibus-daemon wrote no address"
    export IBUS_ADDRESS IBUS_ADDRESS_FILE
    # anthy must start on it: switched to and back.
    # (The switch may answer before the engine is up: its result is read,
    # for KESTRIN_IM_SWITCH_S seconds at most where that is set.)
    wait_s=${KESTRIN_IM_SWITCH_S:-$wait_s}
    wait_for sh -c 'ibus engine anthy; [ "$(ibus engine 2>/dev/null)" = anthy ]' || fail "ibus could not switch to anthy"
    env "${im_env[@]}" ibus engine xkb:us::eng || fail "ibus could not switch back to the keyboard"
    export QT_IM_MODULE=ibus XMODIFIERS=@im=ibus
    ;;
esac

export KESTRIN_INPUT_METHOD=$im
# In the background, awaited, so that a signal ends the run at once; with
# the script's input and the default handling of SIGINT and SIGQUIT.
( exec "$@" ) <&0 &
cmd_pid=$!
wait "$cmd_pid"
status=$?
cmd_pid=''
if ! kill -0 "$im_pid" 2>/dev/null; then
  echo "with-input-method.sh: $im ended during the run" >&2
  status=1
fi
exit $status
