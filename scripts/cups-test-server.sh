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
# A test run that stops the server at its end gives KESTRIN_CUPS_STATE=<file>,
# a file of its own that the start fills in: each such start is then one run
# using the server under KESTRIN_CUPS_ROOT, until its end
#   bash scripts/cups-test-server.sh --stop <file>
# lets the server go for it. The server stays while any run using it goes
# on; the last one to end stops the server the runs started and removes the
# settings files they wrote. A server that no such run started, and its file,
# stay as they were. A run may also give KESTRIN_CUPS_RUN=<pid> (scripts/
# test.sh gives its own): it then counts no longer once that process has
# ended, also without its stop (killed). A start that fails half-way, or is
# interrupted, undoes what it did itself, its run included.
#
# The root holds the runs' book, changed only under a lock on runs.lock:
#   runs  one line "<run> [<pid> <start time>]" for each run using the server,
#         <run> a name no other start gets, then the process it lasts with
#   ours  what those runs started and wrote: "pid=<cupsd>", "conf=<file>"
set -u

ROOT=${KESTRIN_CUPS_ROOT:-/tmp/kestrin-cups}
QUEUE=${KESTRIN_TEST_PRINTER:-kestrin-pdf}
SOCK="$ROOT/cups.sock"
OUT="$ROOT/pdf-out"
CONF="/etc/cups/cups-pdf-$QUEUE.conf"
STATE=${KESTRIN_CUPS_STATE:-}
RUN=${KESTRIN_CUPS_RUN:-}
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

# Prints "<pid> <start time>" for process $1, which tells it from a later
# process given the same id; fails when it has ended.
run_id() {
  local stat
  [[ $1 =~ ^[0-9]+$ ]] && stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  # The fields after the command's name, from the state (field 3) on.
  read -r -a stat <<<"${stat##*) }"
  [ "${stat[0]}" != Z ] || return 1
  echo "$1 ${stat[19]}"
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

# Takes the lock of the book under root $1 for the rest of this script (the
# lock goes with the descriptor: at the exit, or a kill).
lock_fd=''
lock() {
  mkdir -p "$1" && exec {lock_fd}>>"$1/runs.lock" && flock -w 90 "$lock_fd"
}

# Prints the runs under root $1 but those whose process has ended.
live_runs() {
  local line name pid start
  [ -f "$1/runs" ] || return 0
  while read -r line; do
    read -r name pid start <<<"$line"
    [ -n "$name" ] || continue
    # A line of an earlier version of this script: "<pid> <start time>".
    if [[ $name =~ ^[0-9]+$ ]]; then start=$pid pid=$name; fi
    if [ -z "$pid" ] || [ "$(run_id "$pid")" = "$pid $start" ]; then echo "$line"; fi
  done <"$1/runs"
}

# Drops from the runs under root $1 those whose process has ended.
prune_runs() {
  local kept
  [ -f "$1/runs" ] || return 0
  kept=$(live_runs "$1")
  if [ -n "$kept" ]; then printf '%s\n' "$kept"; fi >"$1/runs"
}

# The lines of run $1 among the runs on standard input, or with -v the
# others. A run an earlier version of this script booked is named by its
# whole line, "<pid> <start time>".
lines_of() {
  local invert=0
  if [ "$1" = -v ]; then invert=1; shift; fi
  awk -v run="$1" -v invert="$invert" '($1 == run || $0 == run) != invert'
}

# Whether run $2 is among the live runs under root $1.
booked() {
  live_runs "$1" | lines_of "$2" | grep -q .
}

# Undoes everything in the book under root $1 and empties the book.
undo_ours() {
  local key value
  if [ -f "$1/ours" ]; then
    while IFS='=' read -r key value; do
      case $key in
        pid) undo "$value" "$1" '' ;;
        conf) undo '' "$1" "$value" ;;
      esac
    done <"$1/ours"
  fi
  rm -f "$1/ours" "$1/runs"
}

# Run $2 stops using the server under root $1; the last run to stop undoes
# the book.
leave() {
  if [ -f "$1/runs" ]; then
    lines_of -v "$2" <"$1/runs" >"$1/runs.new"
    mv -f "$1/runs.new" "$1/runs"
  fi
  prune_runs "$1"
  if [ ! -s "$1/runs" ]; then undo_ours "$1"; fi
}

if [ "${1:-}" = --stop ]; then
  [ -n "${2:-}" ] && [ -f "$2" ] || exit 0
  root='' run=''
  while IFS='=' read -r key value; do
    case $key in
      root) root=$value ;;
      run) run=$value ;;
    esac
  done <"$2"
  if [ -n "$root" ] && [ -d "$root" ]; then
    if ! lock "$root"; then
      say "the lock of $root is held: the server under it is left as it is"
      exit 1
    fi
    leave "$root" "$run"
  fi
  rm -f "$2"
  exit 0
fi

started='' wrote='' finished=0 me=''
# Notes in the book what this run started or wrote ($1: "pid=…" or "conf=…").
book() {
  if [ -n "$me" ]; then echo "$1" >>"$ROOT/ours"; fi
}
# Every way out before the end undoes this run's server and file, and its
# run leaves the book (still under the lock, which goes at the exit).
failed_start() {
  undo "$started" "$ROOT" "$wrote"
  if [ -n "$me" ]; then
    leave "$ROOT" "$me"
    rm -f "$STATE"
  fi
}
trap '[ "$finished" = 1 ] || failed_start' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

CUPSD=$(command -v cupsd || echo /usr/sbin/cupsd)
if [ ! -x "$CUPSD" ] || [ ! -x /usr/lib/cups/backend/cups-pdf ]; then
  say "cupsd or the cups-pdf backend is not installed"
  exit 1
fi

if ! lock "$ROOT"; then
  say "cannot take the lock $ROOT/runs.lock"
  exit 1
fi
if [ -n "$STATE" ]; then
  # A state file names one run: one still using a server keeps its file.
  old_root='' old_run=''
  if [ -f "$STATE" ]; then
    while IFS='=' read -r key value; do
      case $key in
        root) old_root=$value ;;
        run) old_run=$value ;;
      esac
    done <"$STATE"
  fi
  if [ -n "$old_run" ] && booked "$old_root" "$old_run"; then
    say "$STATE is the state file of a run still using the server under $old_root: give another file, or stop that run first (--stop $STATE)"
    exit 1
  fi
  life=''
  if [ -n "$RUN" ] && ! life=$(run_id "$RUN"); then
    say "the run's process $RUN has ended"
    exit 1
  fi
  # This process's id and start time: no other start has both.
  own=$(run_id $$) || exit 1
  name="run-${own/ /-}"
  echo "$name${life:+ $life}" >>"$ROOT/runs"
  me=$name
  printf 'root=%s\nrun=%s\n' "$ROOT" "$me" >"$STATE"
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
  # In the foreground of its own session, so that its id is ours to keep;
  # without the lock's descriptor, which would hold the lock while it runs.
  setsid "$CUPSD" -f -c "$ROOT/etc/cupsd.conf" -s "$ROOT/etc/cups-files.conf" \
    </dev/null >/dev/null 2>"$ROOT/log/start.log" {lock_fd}>&- &
  started=$!
  echo "$started" >"$ROOT/cupsd.pid"
  book "pid=$started"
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
  book "conf=$CONF"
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
