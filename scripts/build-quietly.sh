#!/usr/bin/env bash
# Builds one target of a preset and says nothing when there is nothing to
# build. What the build says (compiler messages, errors) goes to standard
# error, so standard output stays free for whatever runs next.
# Usage: scripts/build-quietly.sh PRESET TARGET
set -euo pipefail
preset=$1
target=$2
# --quiet drops ninja's progress lines; its "no work to do" is dropped here.
# pipefail keeps the build's own exit status.
cmake --build --preset "$preset" --target "$target" -- --quiet 2>&1 |
  { grep --line-buffered -v '^ninja: no work to do\.$' || true; } >&2
