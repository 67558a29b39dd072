#!/usr/bin/env bash
# A private CUPS scheduler for the printing tests, listening only on a Unix socket, with queues whose
# backend writes every job to a file:
#   PhotoSink      the default queue (Letter, 600 dpi)
#   PhotoSinkA4    A4 at 300 dpi, no location or description
#   PhotoSink300   Letter at 300 dpi, and PhotoSinkA4At600 A4 at 600 dpi: with the two above, each
#                  paper at each resolution
#   PausedSink     disabled: it holds its jobs
#   RejectingSink  accepts no jobs
#   FailingSink    its backend fails every job; one job has already failed, so the queue is in error
#   StoppingSink   its backend fails every job and the scheduler stops the queue; it starts enabled,
#                  and a test that prints to it enables it first
#   AbortingSink   its backend refuses every job and the scheduler aborts the job; the queue goes on
#   UntouchedSink  no test prints to it: tests of failed prints check that nothing reached it
#   OddPaperSink   its default paper has no standard name: the PPD names a size it does not list
#
# Usage: cupsd_fixture.sh start|stop ROOT
# Clients reach it with CUPS_SERVER=ROOT/cups.sock; the jobs of queue Q land in ROOT/out/Q/job-<id>.pdf.
# stop ends only the scheduler that start recorded in ROOT/cupsd.pid.
set -euo pipefail

action=${1:?usage: cupsd_fixture.sh start|stop ROOT}
root=${2:?usage: cupsd_fixture.sh start|stop ROOT}
export CUPS_SERVER=$root/cups.sock
pid_file=$root/cupsd.pid
pdf_ppd=/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd

write_config() {
  mkdir -p "$root"/{etc,spool/tmp,cache,state,log,bin/backend,out}
  chmod 755 "$root" "$root/out"
  cat >"$root/etc/cupsd.conf" <<CONF
Listen $root/cups.sock
Browsing No
BrowseLocalProtocols none
WebInterface No
DefaultShared No
LogLevel info
MaxLogSize 0
JobRetryLimit 0
<Location />
  Order allow,deny
  Allow localhost
</Location>
<Location /admin>
  Order allow,deny
  Allow localhost
</Location>
<Policy default>
  JobPrivateAccess all
  JobPrivateValues none
  SubscriptionPrivateAccess all
  SubscriptionPrivateValues none
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
  cat >"$root/etc/cups-files.conf" <<CONF
SystemGroup root
User lp
Group lp
ServerRoot $root/etc
ServerBin $root/bin
RequestRoot $root/spool
TempDir $root/spool/tmp
CacheDir $root/cache
StateDir $root/state
ErrorLog $root/log/error_log
AccessLog $root/log/access_log
PageLog $root/log/page_log
FileDevice Yes
CONF
  # The system's filters and backends, plus our file-writing one.
  local entry
  for entry in /usr/lib/cups/*; do
    [[ $(basename "$entry") == backend ]] || ln -sfn "$entry" "$root/bin/$(basename "$entry")"
  done
  cat >"$root/bin/backend/sink" <<'SINK'
#!/bin/sh
# sink:/dir[?fail|?refuse] writes each job's document to /dir/job-<id>.pdf; with ?fail it fails every
# job and asks for the queue to be stopped, with ?refuse it fails every job and leaves the queue going.
[ $# -eq 0 ] && { echo 'file sink "Unknown" "Test file sink"'; exit 0; }
dir=${DEVICE_URI#sink:}; dir=${dir%%\?*}
case "$DEVICE_URI" in
  *\?fail) echo "STATE: +other-error" >&2; echo "ERROR: the printer failed (simulated)" >&2; exit 4 ;;
  *\?refuse) echo "ERROR: the printer refused the job (simulated)" >&2; exit 1 ;;
esac
if [ $# -ge 6 ]; then cat "$6" >"$dir/job-$1.tmp"; else cat >"$dir/job-$1.tmp"; fi
mv "$dir/job-$1.tmp" "$dir/job-$1.pdf"
SINK
  chmod 0700 "$root/bin/backend/sink"  # 0700: cupsd runs it as root, so it may write anywhere
}

wait_until() {  # wait_until SECONDS COMMAND...: polls COMMAND until it succeeds
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}

scheduler_runs() { timeout 5 lpstat -r 2>/dev/null | grep -q 'scheduler is running'; }
queue_in_error() { timeout 5 lpstat -p FailingSink 2>/dev/null | grep -q 'disabled'; }

add_queue() {  # add_queue NAME PPD [lpadmin options...]
  local name=$1 ppd=$2
  shift 2
  mkdir -p "$root/out/$name"
  chmod 755 "$root/out/$name"
  # lpadmin warns that printer drivers are deprecated: it is the PPD we want.
  timeout 20 lpadmin -p "$name" -E -v "sink:$root/out/$name" -P "$ppd" "$@" 2>>"$root/log/lpadmin.log"
}

odd_paper_ppd() {  # the PDF printer whose default page size is one it does not list
  sed -E 's/^\*Default(PageSize|PageRegion|ImageableArea|PaperDimension): Letter$/*Default\1: Postcard9x14/' \
    "$pdf_ppd" >"$root/etc/odd-paper.ppd"
  echo "$root/etc/odd-paper.ppd"
}

add_queues() {
  add_queue PhotoSink "$pdf_ppd" -D "Test photo printer" -L "Print room"
  add_queue PhotoSinkA4 "$pdf_ppd" -o PageSize=A4 -o Resolution=300dpi
  add_queue PhotoSink300 "$pdf_ppd" -o Resolution=300dpi
  add_queue PhotoSinkA4At600 "$pdf_ppd" -o PageSize=A4 -o Resolution=600dpi
  add_queue PausedSink "$pdf_ppd" -D "Paused printer"
  timeout 20 cupsdisable -r "paused for the tests" PausedSink
  add_queue RejectingSink "$pdf_ppd" -D "Rejecting printer"
  timeout 20 cupsreject -r "rejecting for the tests" RejectingSink
  add_queue UntouchedSink "$pdf_ppd" -D "Printer no job reaches"
  add_queue OddPaperSink "$(odd_paper_ppd)" -D "Printer with a paper of no standard name"
  add_queue FailingSink "$pdf_ppd" -D "Failing printer"
  timeout 20 lpadmin -p FailingSink -v "sink:$root/out/FailingSink?fail"
  add_queue StoppingSink "$pdf_ppd" -D "Printer that stops on its next job"
  timeout 20 lpadmin -p StoppingSink -v "sink:$root/out/StoppingSink?fail"
  add_queue AbortingSink "$pdf_ppd" -D "Printer whose jobs are aborted" -o printer-error-policy=abort-job
  timeout 20 lpadmin -p AbortingSink -v "sink:$root/out/AbortingSink?refuse"
  timeout 20 lpadmin -d PhotoSink
  echo "a job for the failing backend" >"$root/fail-once.txt"
  timeout 20 lp -d FailingSink -o raw -t "fail once" "$root/fail-once.txt" >/dev/null
  wait_until 30 queue_in_error || { echo "FailingSink did not stop" >&2; return 1; }
}

start() {
  stop
  rm -rf "$root"
  write_config
  cupsd -t -c "$root/etc/cupsd.conf" -s "$root/etc/cups-files.conf" >/dev/null
  cupsd -f -c "$root/etc/cupsd.conf" -s "$root/etc/cups-files.conf" >"$root/log/cupsd.out" 2>&1 &
  echo $! >"$pid_file"
  if ! wait_until 20 scheduler_runs; then
    echo "cupsd did not start" >&2
    cat "$root/log/cupsd.out" >&2
    tail -20 "$root/log/error_log" >&2 || true
    stop
    return 1
  fi
  add_queues
  echo "cupsd $(cat "$pid_file") serves $CUPS_SERVER"
}

ours() {  # ours PID: whether PID is the scheduler we started on this configuration (not a reused PID)
  tr '\0' ' ' <"/proc/$1/cmdline" 2>/dev/null | grep -qF -- "-c $root/etc/cupsd.conf"
}

stop() {
  [[ -f $pid_file ]] || return 0
  local pid
  pid=$(cat "$pid_file")
  if ! ours "$pid"; then
    rm -f "$pid_file"
    return 0
  fi
  kill -TERM "$pid" 2>/dev/null || true
  wait_until 10 bash -c "! kill -0 $pid 2>/dev/null" || kill -KILL "$pid" 2>/dev/null || true
  rm -f "$pid_file"
}

case $action in
  start) start ;;
  stop) stop ;;
  *) echo "usage: cupsd_fixture.sh start|stop ROOT" >&2; exit 2 ;;
esac
