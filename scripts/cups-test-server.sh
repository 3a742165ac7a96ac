#!/usr/bin/env bash
# Starts (or finds running) a private CUPS server for the printing tests, with
# one PDF queue, and prints the environment the tests read:
#   CUPS_SERVER=<socket>  KESTRIN_TEST_PRINTER=<queue>  KESTRIN_TEST_PRINTER_OUT=<folder>
# Use:  eval "$(bash scripts/cups-test-server.sh)"
# It never touches the system's own CUPS server or queues; the queue's
# cups-pdf settings go to /etc/cups/cups-pdf-<queue>.conf, the one place the
# cups-pdf backend reads them. Safe to run again; gives up after 20 s instead
# of hanging. Exit status 0 with the environment, 1 when no server could run.
#
# With KESTRIN_CUPS_STATE=<file> it notes there, as it goes, what it started
# and wrote: the server it started (none when it found one running) and the
# settings file it wrote (none when a server it found running had one), so
# that the caller can undo it at its end with
#   bash scripts/cups-test-server.sh --stop <file>
# which stops that server and removes that file; a server found running and
# its file stay as they were. A run that fails half-way, or is interrupted,
# undoes what it did itself.
set -u

ROOT=${KESTRIN_CUPS_ROOT:-/tmp/kestrin-cups}
QUEUE=${KESTRIN_TEST_PRINTER:-kestrin-pdf}
SOCK="$ROOT/cups.sock"
OUT="$ROOT/pdf-out"
CONF="/etc/cups/cups-pdf-$QUEUE.conf"
STATE=${KESTRIN_CUPS_STATE:-}
say() { echo "cups-test-server: $*" >&2; }

# Whether process $1 is a cupsd running on the configuration under $2 (not
# a process that took over the id of one that ended).
is_cupsd_of() {
  [ -r "/proc/$1/cmdline" ] && tr '\0' '\n' <"/proc/$1/cmdline" | grep -qxF -- "$2/etc/cupsd.conf"
}

# Whether process $1 has ended (also when it is an unreaped child of ours).
ended() {
  local stat
  stat=$(ps -o stat= -p "$1" 2>/dev/null) || return 0
  [ -z "$stat" ] || [[ $stat == Z* ]]
}

# Stops the cupsd with id $1 on the configuration under $2 (none when $1
# is empty) and removes the settings file $3 (none when empty).
undo() {
  local pid=$1 root=$2 conf=$3
  if [ -n "$pid" ] && is_cupsd_of "$pid" "$root"; then
    kill -TERM "$pid" 2>/dev/null
    for _ in $(seq 1 50); do
      ended "$pid" && break
      sleep 0.2
    done
    ended "$pid" || kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    rm -f "$root/cupsd.pid"
  fi
  if [ -n "$conf" ]; then rm -f "$conf"; fi
}

if [ "${1:-}" = --stop ]; then
  [ -n "${2:-}" ] && [ -f "$2" ] || exit 0
  pid='' root='' conf=''
  while IFS='=' read -r key value; do
    case $key in
      pid) pid=$value ;;
      root) root=$value ;;
      conf) conf=$value ;;
    esac
  done <"$2"
  undo "$pid" "$root" "$conf"
  rm -f "$2"
  exit 0
fi

started='' wrote='' finished=0
note() {
  if [ -n "$STATE" ]; then printf 'pid=%s\nroot=%s\nconf=%s\n' "$started" "$ROOT" "$wrote" >"$STATE"; fi
}
# Every way out before the end undoes this run's server and file.
trap '[ "$finished" = 1 ] || undo "$started" "$ROOT" "$wrote"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
note

CUPSD=$(command -v cupsd || echo /usr/sbin/cupsd)
if [ ! -x "$CUPSD" ] || [ ! -x /usr/lib/cups/backend/cups-pdf ]; then
  say "cupsd or the cups-pdf backend is not installed"
  exit 1
fi

running() {
  [ -f "$ROOT/cupsd.pid" ] && kill -0 "$(cat "$ROOT/cupsd.pid")" 2>/dev/null &&
    CUPS_SERVER="$SOCK" timeout 5 lpstat -r >/dev/null 2>&1
}

if ! running; then
  mkdir -p "$ROOT"/{etc/ppd,spool/tmp,cache,state,log} "$OUT"
  chmod 0755 "$ROOT" "$OUT"
  chmod 1777 "$ROOT/spool/tmp"
  cat >"$ROOT/etc/cupsd.conf" <<CONF
Listen $SOCK
LogLevel warn
MaxLogSize 1m
Browsing No
WebInterface No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
  cat >"$ROOT/etc/cups-files.conf" <<CONF
ServerRoot $ROOT/etc
RequestRoot $ROOT/spool
TempDir $ROOT/spool/tmp
CacheDir $ROOT/cache
StateDir $ROOT/state
LogFilePerm 0644
AccessLog $ROOT/log/access_log
ErrorLog $ROOT/log/error_log
PageLog $ROOT/log/page_log
ServerBin /usr/lib/cups
DataDir /usr/share/cups
Printcap $ROOT/printcap
CONF
  rm -f "$SOCK" "$ROOT/cupsd.pid"
  # In the foreground of its own session, so that its id is ours to keep.
  setsid "$CUPSD" -f -c "$ROOT/etc/cupsd.conf" -s "$ROOT/etc/cups-files.conf" \
    </dev/null >/dev/null 2>"$ROOT/log/start.log" &
  started=$!
  echo "$started" >"$ROOT/cupsd.pid"
  note
  for _ in $(seq 1 40); do
    running && break
    sleep 0.5
  done
  if ! running; then
    say "cupsd did not start; see $ROOT/log/start.log and $ROOT/log/error_log"
    exit 1
  fi
fi

# The queue's settings: written for a server started here, and for one
# found running without them; a running server's own are left as they are.
if [ -n "$started" ] || [ ! -e "$CONF" ]; then
  wrote=$CONF
  note
  cat >"$CONF" 2>/dev/null <<CONF || { say "cannot write $CONF"; exit 1; }
Out $OUT
AnonDirName $OUT
UserUMask 0022
Label 0
TitlePref 1
CONF
fi

if ! CUPS_SERVER="$SOCK" timeout 10 lpstat -p "$QUEUE" >/dev/null 2>&1; then
  PPD=/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd
  if ! CUPS_SERVER="$SOCK" timeout 10 lpadmin -p "$QUEUE" -E -v "cups-pdf:/$QUEUE" -P "$PPD" \
        -o printer-error-policy=abort-job 2>"$ROOT/log/lpadmin.log"; then
    say "lpadmin failed: $(cat "$ROOT/log/lpadmin.log")"
    exit 1
  fi
fi

finished=1
echo "export CUPS_SERVER='$SOCK' KESTRIN_TEST_PRINTER='$QUEUE' KESTRIN_TEST_PRINTER_OUT='$OUT'"
