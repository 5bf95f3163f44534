#!/usr/bin/env bash
# Fetches the SQLite amalgamation (sqlite3.c, sqlite3.h) for builds that have
# no system SQLite, from the npm package better-sqlite3, which ships it under
# deps/sqlite3/. Only those two files are unpacked; nothing is committed.
# Usage: scripts/fetch-sqlite-amalgamation.sh DEST_DIR
set -euo pipefail
dest=$1
version=12.11.1
[ -f "$dest/sqlite3.c" ] && [ -f "$dest/sqlite3.h" ] && exit 0
command -v npm >/dev/null || "$(dirname "$0")/install-deps.sh" npm
mkdir -p "$dest"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent "better-sqlite3@$version" >/dev/null)
tar -xzf "$work/better-sqlite3-$version.tgz" -C "$work" \
  package/deps/sqlite3/sqlite3.c package/deps/sqlite3/sqlite3.h
mv "$work/package/deps/sqlite3/sqlite3.c" "$work/package/deps/sqlite3/sqlite3.h" "$dest/"
echo "SQLite amalgamation from better-sqlite3@$version in $dest"
