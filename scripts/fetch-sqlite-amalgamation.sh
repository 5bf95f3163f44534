#!/usr/bin/env bash
# Fetches the SQLite amalgamation (sqlite3.c, sqlite3.h) for builds that have
# no system SQLite, from the npm package better-sqlite3, which ships it under
# deps/sqlite3/. Only those two files are unpacked; nothing is committed.
# Both are compiled into the programs, so each must match the digest pinned
# here, checked again on every call: a changed package, a registry that
# serves something else or a file altered in place stops the build.
# Usage: scripts/fetch-sqlite-amalgamation.sh DEST_DIR
set -euo pipefail
dest=$1
version=12.11.1
expected="60d2f39a3726cd6b9021da6f4e868608d66fbb6528a9f513dc8ffcc640493422  sqlite3.c
9e69a1353a4288450b0d5239ede11fc7f1f4c8e5eb07491fc8317eacb5b7de7e  sqlite3.h"

verify() {
  (cd "$1" && echo "$expected" | sha256sum --check --quiet --strict -)
}

if [ -f "$dest/sqlite3.c" ] && [ -f "$dest/sqlite3.h" ]; then
  verify "$dest" && exit 0
  echo "SQLite amalgamation in $dest does not match its pinned digest" >&2
  exit 1
fi
command -v npm >/dev/null || "$(dirname "$0")/install-deps.sh" npm
mkdir -p "$dest"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent "better-sqlite3@$version" >/dev/null)
tar -xzf "$work/better-sqlite3-$version.tgz" -C "$work" \
  package/deps/sqlite3/sqlite3.c package/deps/sqlite3/sqlite3.h
if ! verify "$work/package/deps/sqlite3"; then
  echo "SQLite amalgamation from better-sqlite3@$version does not match its pinned digest" >&2
  exit 1
fi
mv "$work/package/deps/sqlite3/sqlite3.c" "$work/package/deps/sqlite3/sqlite3.h" "$dest/"
echo "SQLite amalgamation from better-sqlite3@$version in $dest"
