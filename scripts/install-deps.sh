#!/usr/bin/env bash
# Installs every Debian 12 package tavrik needs to build, test and run.
# Packages given as arguments are installed as well.
# Safe to run again: apt-get skips what is already installed.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config git
  libcurl4-openssl-dev libssl-dev ca-certificates
  libboost-dev libboost-system-dev
  nlohmann-json3-dev libtomlplusplus-dev libcli11-dev libfmt-dev
  libhowardhinnant-date-dev tzdata
  libkeyutils-dev keyutils
  libsqlite3-dev sqlite3
  libncurses-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  tmux
  ccache
)
# Extra packages named by the caller (scripts/install-fuzz-deps.sh).
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
