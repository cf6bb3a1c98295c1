#!/usr/bin/env bash
# Builds the Debian package of tavrik (tavrik-tui, tavrik-sim, their manual
# pages and the example configuration, under /usr) with CPack, in build-pkg/,
# and prints its path.
#
#   ./scripts/package.sh           build the package
#   ./scripts/package.sh --check   and then install it into this machine's
#                                  system with apt-get, run the installed
#                                  programs, and remove it again (CI does this)
set -euo pipefail
cd "$(dirname "$0")/.."

check=no
for arg in "$@"; do
  case "$arg" in
    --check) check=yes ;;
    -h|--help) sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "package.sh: unknown option: $arg" >&2; exit 2 ;;
  esac
done

# dpkg-dev brings dpkg-shlibdeps, which turns the linked libraries into the
# package's runtime dependencies.
./scripts/install-deps.sh dpkg-dev file
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
cmake -S . -B build-pkg -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DTAVRIK_BUILD_TESTS=OFF -DTAVRIK_BUILD_BENCH=OFF >/dev/null
cmake --build build-pkg -j"$(nproc)" --target tavrik-tui tavrik-sim man_pages
(cd build-pkg && cpack -G DEB >/dev/null)
deb=$(ls -t build-pkg/tavrik_*.deb | head -n 1)
echo "$deb"

[ "$check" = yes ] || exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
remove() { $sudo apt-get remove -y -qq tavrik >/dev/null 2>&1 || true; }
trap remove EXIT
dpkg-deb --field "$deb" Depends
$sudo apt-get install -y -qq --no-install-recommends "./$deb" >/dev/null
# The installed programs, found on PATH, not the ones in the build tree.
[ "$(command -v tavrik-tui)" = /usr/bin/tavrik-tui ]
tavrik-tui --version
tavrik-tui --help | grep -q 'tavrik-tui(1)'
tavrik-sim --help | grep -q 'tavrik-sim(1)'
for page in tavrik-tui tavrik-sim; do
  [ -f "/usr/share/man/man1/$page.1.gz" ]
done
[ -f /usr/share/doc/tavrik/examples/config.example.toml ]
remove
trap - EXIT
if dpkg-query -W -f='${Status}' tavrik 2>/dev/null | grep -q 'install ok installed'; then
  echo "package.sh: tavrik is still installed after its removal" >&2
  exit 1
fi
echo "package.sh: $deb installs, runs and removes cleanly"
