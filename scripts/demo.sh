#!/usr/bin/env bash
# Builds tavrik and runs it against tavrik-sim, the local paper-trading
# platform, in a throwaway home and a private key ring: your own
# configuration and stored login are never touched.
#
#   ./scripts/demo.sh          the DXtrade web protocol (login demo/demo)
#   ./scripts/demo.sh --tls    the same over HTTPS and WSS, the simulator's
#                              throwaway CA trusted through ca_file
#   ./scripts/demo.sh --ibkr   the simulator's TWS API gateway instead
set -euo pipefail
cd "$(dirname "$0")/.."

broker=dxtrade
tls=no
for arg in "$@"; do
  case "$arg" in
    --ibkr) broker=ibkr ;;
    --tls) tls=yes ;;
    -h|--help) sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "demo.sh: unknown option: $arg" >&2; exit 2 ;;
  esac
done

./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target tavrik-tui tavrik-sim -j"$(nproc)"

home=$(mktemp -d "${TMPDIR:-/tmp}/tavrik-demo.XXXXXX")
sim_pid=""
cleanup() {
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$home"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The simulator prints where it listens, one line per protocol; its own
# diagnostics go to a file so they never draw over the screen.
sim_args=(--port 0)
if [ "$broker" = ibkr ]; then
  if ! build/sim/tavrik-sim --help | grep -q -- --tws-port; then
    echo "demo.sh: this tavrik-sim has no TWS gateway (--tws-port)" >&2
    exit 1
  fi
  sim_args+=(--tws-port 0)
fi
if [ "$tls" = yes ]; then sim_args+=(--tls); fi
build/sim/tavrik-sim "${sim_args[@]}" >"$home/sim.out" 2>"$home/sim.log" &
sim_pid=$!

dxtrade_url=""
tws_address=""
ca_file=""
for _ in $(seq 1 100); do
  dxtrade_url=$(sed -n 's/^dxtrade //p' "$home/sim.out")
  tws_address=$(sed -n 's/^tws //p' "$home/sim.out")
  ca_file=$(sed -n 's/^ca //p' "$home/sim.out")
  if [ -n "$dxtrade_url" ] && { [ "$broker" = dxtrade ] || [ -n "$tws_address" ]; }; then
    break
  fi
  if ! kill -0 "$sim_pid" 2>/dev/null; then
    echo "demo.sh: tavrik-sim did not start:" >&2
    cat "$home/sim.log" >&2
    exit 1
  fi
  sleep 0.1
done
if [ -z "$dxtrade_url" ] || { [ "$broker" = ibkr ] && [ -z "$tws_address" ]; }; then
  echo "demo.sh: tavrik-sim did not say where it listens" >&2
  exit 1
fi

# The plain-text login below is moved into the (private) key store and
# removed from the file when tavrik-tui starts.
mkdir -p "$home/.config/tavrik"
{
  echo '[broker]'
  echo "broker_type = \"$broker\""
  echo "base_url = \"$dxtrade_url\""
  if [ -n "$ca_file" ]; then echo "ca_file = \"$ca_file\""; fi
  if [ "$broker" = ibkr ]; then echo "gateway_address = \"$tws_address\""; fi
  echo 'username = "demo"'
  echo 'password = "demo"'
  echo
  echo '[account]'
  echo 'allow_live = false'
} >"$home/.config/tavrik/config.toml"
chmod 600 "$home/.config/tavrik/config.toml"  # it names the platform and the login

echo "tavrik-sim: $dxtrade_url${tws_address:+ and TWS API at $tws_address}; press c to connect, q to quit"
if [ "$broker" = dxtrade ]; then
  echo "load: from another terminal, 'kill -USR1 $sim_pid' pushes 100,000 quotes of the selected symbol," \
    "'kill -USR2 $sim_pid' a day of 10,000 orders"
fi
sleep 1
HOME="$home" TAVRIK_KEYRING=session keyctl session - build/tui/tavrik-tui
