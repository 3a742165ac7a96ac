#!/usr/bin/env bash
# Runs a command with an input method of its own on the X display $DISPLAY:
# a session D-Bus of its own, and fcitx5 (with anthy) or ibus-daemon (with
# ibus-anthy) started on it, their settings in the command's own XDG folders
# (made here under a new folder when none are set). The command runs once
# the input method answers, with Qt's input context set to it
# (QT_IM_MODULE, XMODIFIERS); the input method and the bus end with it. An
# input method that does not start fails the run (status 1), loudly: it is
# never skipped.
#   with-input-method.sh fcitx5|ibus command [args...]
set -uo pipefail
im=${1:-}
shift || true
if [ -z "$im" ] || [ $# -eq 0 ]; then
  echo "usage: with-input-method.sh fcitx5|ibus command [args...]" >&2
  exit 2
fi
fail() {
  echo "with-input-method.sh: $*" >&2
  [ -n "${log:-}" ] && [ -s "$log" ] && sed 's/^/  | /' "$log" >&2
  exit 1
}
[ -n "${DISPLAY:-}" ] || fail "no X display (DISPLAY is not set)"

own=$(mktemp -d)
log=$own/im.log
: >"$log"
# Never the user's files: folders of the command's own, else new ones.
export HOME=${HOME:-$own/home}
for v in XDG_CONFIG_HOME:.config XDG_DATA_HOME:.local/share XDG_CACHE_HOME:.cache XDG_STATE_HOME:.local/state; do
  name=${v%%:*}
  [ -n "${!name:-}" ] || export "$name=$own/home/${v#*:}"
done
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  export XDG_RUNTIME_DIR=$own/runtime
fi
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

bus_pid=
im_pid=
clean_up() {
  # The input method's process group (its engines with it), then the bus.
  if [ -n "$im_pid" ]; then
    kill -TERM -- "-$im_pid" 2>/dev/null
    for _ in $(seq 40); do kill -0 "$im_pid" 2>/dev/null || break; sleep 0.05; done
    kill -KILL -- "-$im_pid" 2>/dev/null
  fi
  [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null
  rm -rf "$own"
}
trap clean_up EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

for tool in dbus-daemon; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/install-deps.sh installs it)"
done
# The bus starts no service on demand: a call to an input method that is
# not up yet must not start another copy of it with the user's settings.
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
bus=$(dbus-daemon --config-file="$own/bus.conf" --fork --print-address=1 --print-pid=1 2>>"$log") ||
  fail "the session bus did not start"
DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<<"$bus")
bus_pid=$(sed -n 2p <<<"$bus")
[ -n "$DBUS_SESSION_BUS_ADDRESS" ] && [ -n "$bus_pid" ] || fail "the session bus gave no address"
export DBUS_SESSION_BUS_ADDRESS

# Waits up to 20 s for the command to succeed; false when it did not.
wait_for() {
  for _ in $(seq 400); do
    "$@" >/dev/null 2>&1 && return 0
    kill -0 "$im_pid" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}

case "$im" in
  fcitx5)
    for tool in fcitx5 fcitx5-remote; do
      command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/install-deps.sh installs it)"
    done
    [ -e /usr/lib/x86_64-linux-gnu/fcitx5/anthy.so ] || ls /usr/lib/*/fcitx5/anthy.so >/dev/null 2>&1 ||
      fail "fcitx5's anthy is not installed (fcitx5-anthy)"
    # One group: the keyboard (the input method off) and anthy (on).
    mkdir -p "$XDG_CONFIG_HOME/fcitx5"
    cat >"$XDG_CONFIG_HOME/fcitx5/profile" <<'PROFILE'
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
    setsid fcitx5 --disable=all --enable=dbus,dbusfrontend,xcb,keyboard,anthy,classicui >>"$log" 2>&1 &
    im_pid=$!
    # Ready once its controller answers with anthy loaded.
    anthy_ready() {
      local methods
      methods=$(dbus-send --session --print-reply --dest=org.fcitx.Fcitx5 /controller \
                  org.fcitx.Fcitx.Controller1.AvailableInputMethods 2>/dev/null) && grep -q '"anthy"' <<<"$methods"
    }
    wait_for anthy_ready || fail "fcitx5 did not start with anthy"
    export QT_IM_MODULE=fcitx XMODIFIERS=@im=fcitx
    ;;
  ibus)
    for tool in ibus-daemon ibus; do
      command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/install-deps.sh installs it)"
    done
    [ -e /usr/share/ibus/component/anthy.xml ] || fail "ibus-anthy is not installed"
    # Settings in a key file of the command's own: anthy starts in
    # hiragana (its own default is Latin).
    export GSETTINGS_BACKEND=keyfile
    mkdir -p "$XDG_CONFIG_HOME/glib-2.0/settings"
    cat >"$XDG_CONFIG_HOME/glib-2.0/settings/keyfile" <<'KEYFILE'
[org/freedesktop/ibus/engine/anthy/common]
input-mode=0
KEYFILE
    # Its engines are the system's Python programs: the system's python3
    # comes first for them.
    PATH=/usr/bin:/bin:$PATH setsid ibus-daemon --panel=disable --emoji-extension=disable --config=disable --cache=refresh >>"$log" 2>&1 &
    im_pid=$!
    wait_for ibus engine xkb:us::eng || fail "ibus-daemon did not start"
    # anthy must start on it: switched to and back.
    # (The switch may answer before the engine is up: its result is read.)
    anthy_ready() { ibus engine anthy; [ "$(ibus engine 2>/dev/null)" = anthy ]; }
    wait_for anthy_ready || fail "ibus could not switch to anthy"
    ibus engine xkb:us::eng || fail "ibus could not switch back to the keyboard"
    export QT_IM_MODULE=ibus XMODIFIERS=@im=ibus
    ;;
  *)
    fail "unknown input method '$im' (fcitx5 or ibus)"
    ;;
esac

export KESTRIN_INPUT_METHOD=$im
"$@"
status=$?
kill -0 "$im_pid" 2>/dev/null || { echo "with-input-method.sh: $im ended during the run" >&2; status=1; }
exit $status
