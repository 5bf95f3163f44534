#!/bin/sh
# Keeps one Windows program running under Wine for the whole test run. Wine
# starts its own service processes with the first program and they outlive
# it; started from a test, they would hold that test's output pipes open and
# CTest would wait for them to close. Started from here they hold nothing.
#   wine_session.sh start WINE PROGRAM.exe PIDFILE   (the program takes a
#                                                     lifetime in seconds)
#   wine_session.sh stop PIDFILE
set -eu
case "$1" in
  start)
    # A lifetime that outlasts any run: an interrupted run leaves it behind
    # for a while only.
    "$2" "$3" 900 </dev/null >/dev/null 2>&1 &
    echo $! >"$4"
    # Wine is up (its prefix made, on a new machine) once a second program
    # has run to its end.
    "$2" "$3" 0 </dev/null >/dev/null 2>&1
    ;;
  stop)
    if [ -f "$2" ]; then
      kill "$(cat "$2")" 2>/dev/null || true
      rm -f "$2"
    fi
    ;;
esac
