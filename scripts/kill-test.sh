#!/usr/bin/env bash
# The listener's kill test at full size: SENDERS shell loops run `murl send`
# to alice while her `murl listen` is killed with SIGKILL and restarted
# KILLS times, a kill every INTERVAL seconds; with SLOW=1 its output goes
# through a reader that takes a pause before every line. At the end what is
# left in the spool is read with `murl inbox`, and every message whose send
# exited 0 is looked for in all that was printed.
# Prints: sent, kills, lost (sent but never printed), printed twice or more.
# Always on a throwaway home under a temporary directory, on loopback.
# Usage: scripts/kill-test.sh MURL [SENDERS] [KILLS] [INTERVAL] [SLOW]
set -euo pipefail
murl=$(realpath "$1")
senders=${2:-4}
kills=${3:-30}
interval=${4:-0.5}
slow=${5:-0}

work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
export KIV_HOME="$work/home"
mkdir -p "$KIV_HOME"

reader() {
  if [ "$slow" = 1 ]; then
    while IFS= read -r line; do
      sleep 0.02
      printf '%s\n' "$line"
    done
  else
    cat
  fi
}

listen_pid=
runs=0
reader_pids=()
# Each run's output goes through a reader of its own, which outlives a
# killed listener until it has passed on every line it was given.
start_listener() {
  runs=$((runs + 1))
  mkfifo "$work/out.$runs"
  reader <"$work/out.$runs" >>"$work/printed" &
  reader_pids+=($!)
  "$murl" listen --json alice >"$work/out.$runs" 2>>"$work/listen.err" &
  listen_pid=$!
  for _ in $(seq 100); do
    grep -q "listening as alice" "$work/listen.err" 2>/dev/null && return
    sleep 0.05
  done
}

: >"$work/listen.err"
start_listener
sender_pids=()
for s in $(seq "$senders"); do
  (
    i=0
    while [ ! -e "$work/stop" ]; do
      i=$((i + 1))
      if "$murl" send --from "s$s" alice "s$s-$i" >/dev/null 2>>"$work/send.err"; then
        echo "s$s-$i" >>"$work/sent.$s"
      fi
    done
  ) &
  sender_pids+=($!)
done

for _ in $(seq "$kills"); do
  sleep "$interval"
  kill -KILL "$listen_pid"
  wait "$listen_pid" 2>/dev/null || true
  : >"$work/listen.err"
  start_listener
done
sleep "$interval"
touch "$work/stop"
wait "${sender_pids[@]}"
kill -TERM "$listen_pid"
wait "$listen_pid" 2>/dev/null || true
wait "${reader_pids[@]}"
"$murl" inbox --json alice >>"$work/printed"

cat "$work"/sent.* | sort >"$work/sent"
grep -o '"body":"[^"]*"' "$work/printed" | sed 's/"body":"//; s/"$//' | sort >"$work/seen"
sent=$(wc -l <"$work/sent")
lost=$(comm -23 "$work/sent" <(sort -u "$work/seen") | wc -l)
twice=$(uniq -d "$work/seen" | wc -l)
echo "sent $sent, kills $kills, lost $lost, printed twice or more $twice (slow output: $slow)"
