#!/usr/bin/env bash
# Installs what the end-to-end test and the benchmark of `murl mcp` through
# the protocol's TypeScript SDK need: Node.js and npm (Debian's, when the
# machine has neither), and the pinned packages of tests/mcp_client.
# Nothing is done when node_modules is newer than the lock file. Everything
# it says goes to standard error: `make run` keeps standard output for the
# suite's report.
set -euo pipefail
cd "$(dirname "$0")/.."
client=tests/mcp_client

# Looked for as commands, not as Debian packages: a machine may have Node.js
# from elsewhere, with npm inside it.
missing=()
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
  scripts/install-deps.sh "${missing[@]}"
fi

stamp=$client/node_modules/.package-lock.json
if [ -f "$stamp" ] && [ ! "$client/package-lock.json" -nt "$stamp" ]; then
  exit 0
fi
echo "installing the MCP SDK client's packages into $client/node_modules" >&2
npm ci --prefix "$client" --no-audit --no-fund --loglevel=error >&2
# npm dates its own stamp by the packages it unpacked; this run is what
# the lock file must not be newer than.
touch "$stamp"
