#!/usr/bin/env bash
# Installs the Debian packages the build needs, when they are missing.
# Usage: scripts/install-deps.sh [PACKAGE...]   (no arguments: the base set)
# Everything it says goes to standard error: `make run` keeps standard
# output for the suite's report.
set -euo pipefail

base_packages=(cmake ninja-build g++ make libsqlite3-dev nlohmann-json3-dev libgtest-dev libcli11-dev libxml2-utils help2man ccache)
if [ $# -gt 0 ]; then packages=("$@"); else packages=("${base_packages[@]}"); fi

missing=()
for pkg in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "error: missing packages: ${missing[*]}; run as root or install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
echo "installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq >&2
apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
