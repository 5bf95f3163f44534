#!/bin/sh
# Keeps one Windows program running under Wine for the whole test run. Wine
# starts its own service processes with the first program and they outlive
# it; started from a test, they would hold that test's output pipes open and
# CTest would wait for them to close. Started from here they hold nothing.
#   wine_session.sh start WINE PROGRAM.exe PIDFILE   (the program takes a
#                                                     lifetime in seconds)
#   wine_session.sh stop PIDFILE
# Wine's own messages go to PIDFILE.log (a file, never a pipe that CTest
# would wait on); a start that fails prints them, since on a machine where
# Wine was just installed its first start can fail and say why only there.
set -eu

# Starts the long-lived program and waits until Wine is up; false when
# either program fails.
start_once() {
  wine=$1 program=$2 pid_file=$3 log=$4
  # A lifetime that outlasts any run: an interrupted run leaves it behind
  # for a while only.
  "$wine" "$program" 900 </dev/null >>"$log" 2>&1 &
  echo $! >"$pid_file"
  # Wine is up (its prefix made, on a new machine) once a second program
  # has run to its end, and the first still runs.
  "$wine" "$program" 0 </dev/null >>"$log" 2>&1 || return 1
  kill -0 "$(cat "$pid_file")" 2>/dev/null
}

stop_session() {
  if [ -f "$1" ]; then
    kill "$(cat "$1")" 2>/dev/null || true
    rm -f "$1"
  fi
}

case "$1" in
  start)
    log="$4.log"
    : >"$log"
    for attempt in 1 2; do
      if start_once "$2" "$3" "$4" "$log"; then
        exit 0
      fi
      echo "wine_session.sh: Wine did not start (attempt $attempt of 2); its messages:" >&2
      cat "$log" >&2
      stop_session "$4"
      : >"$log"
      # Wine's server of the failed attempt may still be ending.
      sleep 2
    done
    exit 1
    ;;
  stop)
    stop_session "$2"
    ;;
esac
