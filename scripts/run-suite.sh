#!/usr/bin/env bash
# Runs the suite executable against a kiv home. When the environment names
# no home of its own (KIV_HOME and LOCALAPPDATA empty or unset, USERPROFILE
# unset, as usual on Linux), a scratch home under build/ is used rather than
# the XDG data directory the core would fall back to, so `make run` never
# writes to a real user's home; it says so on standard error, leaving
# standard output to the report.
# Usage: scripts/run-suite.sh EXECUTABLE [HARNESS ARGS...]
set -euo pipefail
exe=$1
shift
if [ -z "${KIV_HOME:-}" ] && [ -z "${LOCALAPPDATA:-}" ] && [ -z "${USERPROFILE+x}" ]; then
  export KIV_HOME="$PWD/build/scratch-home"
  echo "KIV_HOME is not set; using the scratch home $KIV_HOME" >&2
fi
exec "$exe" "$@"
