#!/usr/bin/env bash
# Runs the suite executable against a kiv home. When the environment names
# no home at all (none of KIV_HOME, LOCALAPPDATA, USERPROFILE), a scratch home
# under build/ is used; otherwise the environment is left as it is.
# Usage: scripts/run-suite.sh EXECUTABLE [HARNESS ARGS...]
set -euo pipefail
exe=$1
shift
if [ -z "${KIV_HOME+x}" ] && [ -z "${LOCALAPPDATA+x}" ] && [ -z "${USERPROFILE+x}" ]; then
  export KIV_HOME="$PWD/build/scratch-home"
  echo "KIV_HOME is not set; using the scratch home $KIV_HOME"
fi
exec "$exe" "$@"
