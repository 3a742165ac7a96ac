#!/usr/bin/env bash
# Starts (or finds running) a private CUPS server for the printing tests, with
# one PDF queue, and prints the environment the tests read:
#   CUPS_SERVER=<socket>  KESTRIN_TEST_PRINTER=<queue>  KESTRIN_TEST_PRINTER_OUT=<folder>
# Use:  eval "$(bash scripts/cups-test-server.sh)"
# It never touches the system's own CUPS server or queues; the queue's
# cups-pdf settings go to /etc/cups/cups-pdf-<queue>.conf, the one place the
# cups-pdf backend reads them. Safe to run again; gives up after 20 s instead
# of hanging. Exit status 0 with the environment, 1 when no server could run.
set -u

ROOT=${KESTRIN_CUPS_ROOT:-/tmp/kestrin-cups}
QUEUE=${KESTRIN_TEST_PRINTER:-kestrin-pdf}
SOCK="$ROOT/cups.sock"
OUT="$ROOT/pdf-out"
say() { echo "cups-test-server: $*" >&2; }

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
  echo $! >"$ROOT/cupsd.pid"
  for _ in $(seq 1 40); do
    running && break
    sleep 0.5
  done
  if ! running; then
    say "cupsd did not start; see $ROOT/log/start.log and $ROOT/log/error_log"
    exit 1
  fi
fi

cat >"/etc/cups/cups-pdf-$QUEUE.conf" 2>/dev/null <<CONF || { say "cannot write /etc/cups/cups-pdf-$QUEUE.conf"; exit 1; }
Out $OUT
AnonDirName $OUT
UserUMask 0022
Label 0
TitlePref 1
CONF

if ! CUPS_SERVER="$SOCK" timeout 10 lpstat -p "$QUEUE" >/dev/null 2>&1; then
  PPD=/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd
  if ! CUPS_SERVER="$SOCK" timeout 10 lpadmin -p "$QUEUE" -E -v "cups-pdf:/$QUEUE" -P "$PPD" \
        -o printer-error-policy=abort-job 2>"$ROOT/log/lpadmin.log"; then
    say "lpadmin failed: $(cat "$ROOT/log/lpadmin.log")"
    exit 1
  fi
fi

echo "export CUPS_SERVER='$SOCK' KESTRIN_TEST_PRINTER='$QUEUE' KESTRIN_TEST_PRINTER_OUT='$OUT'"
