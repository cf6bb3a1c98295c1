#!/usr/bin/env bash
# A long run of the Release tavrik-tui in tmux against tavrik-sim in its
# fault mode, in a throwaway home and a private key ring:
#
#   ./scripts/soak.sh [MINUTES]     60 minutes by default
#
# The simulator moves its market every 200 ms, refuses or stalls some
# requests and ends the push channel now and then (cleanly or by dropping
# the connection); this script plays a trader who buys and sells with the
# hotkeys, closes and cancels and refreshes, but never presses c after the
# first connect: the program reconnects by itself whenever the connection is
# lost. It sends a burst of 100,000 quotes every two minutes and a day of
# 10,000 orders in the first minute. At the end it checks that the program
# is alive and answers keys, that every lost connection was reconnected by
# itself (counted in its debug log) and none needed a key, that its
# resident memory grew at most 2 MiB after the first minute, that its
# threads and descriptors did not grow, that every order the simulator
# pushed has its row (in its newest version) in the order log, and that
# standard error holds nothing unexpected. It prints its figures either way
# and exits non-zero, saying why, when a check fails (the run's files are
# then kept).
#
# Every wait has a deadline: the checks count, they never time the program.
set -euo pipefail
cd "$(dirname "$0")/.."

minutes=60
for arg in "$@"; do
  case "$arg" in
    -h|--help) sed -n '2,22p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    ''|*[!0-9]*) echo "soak.sh: MINUTES must be a whole number: $arg" >&2; exit 2 ;;
    *) minutes=$arg ;;
  esac
done
if [ "$minutes" -lt 2 ]; then
  echo "soak.sh: the soak needs at least 2 minutes (the first one is the baseline)" >&2
  exit 2
fi

./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target tavrik-tui tavrik-sim -j"$(nproc)"

work=$(mktemp -d "${TMPDIR:-/tmp}/tavrik-soak.XXXXXX")
home="$work/home"
record="$work/record.tsv"
debug_log="$work/debug.log"
db="$home/.local/share/tavrik/orders.db"
socket="$work/tmux.sock"
sim_pid=""
keep_work=false
cleanup() {
  tmux -S "$socket" kill-server 2>/dev/null || true
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  if [ "$keep_work" = true ]; then echo "soak: the run's files are kept in $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'keep_work=true; exit 130' INT TERM

say() { echo "soak [$(date -u +%H:%M:%S)]: $*"; }

# --- the simulator -----------------------------------------------------------
build/sim/tavrik-sim --port 0 --seed "$RANDOM" --faults --quote-interval-ms 200 --record "$record" \
  --burst-quotes 100000 --burst-orders 10000 >"$work/sim.out" 2>"$work/sim.log" &
sim_pid=$!
url=""
for _ in $(seq 1 300); do
  url=$(sed -n 's/^dxtrade //p' "$work/sim.out")
  [ -n "$url" ] && break
  kill -0 "$sim_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$url" ]; then
  keep_work=true
  echo "soak: tavrik-sim did not start:" >&2
  cat "$work/sim.log" >&2
  exit 1
fi

# The configuration names the platform and the login: only we read it.
mkdir -p "$home/.config/tavrik"
( umask 077; : >"$home/.config/tavrik/config.toml" )
cat >"$home/.config/tavrik/config.toml" <<EOF
[broker]
broker_type = "dxtrade"
base_url = "$url"
username = "demo"
password = "demo"

[account]
allow_live = false
EOF

# --- the program in tmux -----------------------------------------------------
# Standard error goes to a file (not a terminal), so every diagnostic line
# lands there; the shell stays after the program ends to show its status.
tmux -S "$socket" -f /dev/null new-session -d -x 120 -y 40 \
  "env -i PATH=/usr/bin:/bin HOME='$home' TERM=xterm-256color LANG=C.UTF-8 TZ=UTC TAVRIK_KEYRING=session \
   keyctl session - '$PWD/build/tui/tavrik-tui' --debug-log '$debug_log' 2>'$work/tui.stderr'; echo \"tavrik exited with \$?\"; exec sleep 600"

screen() { tmux -S "$socket" capture-pane -p -t 0 2>/dev/null || true; }
keys() { tmux -S "$socket" send-keys -t 0 "$@"; }
# Waits up to $2 seconds for the screen to show $1 (fixed text).
wait_text() {
  local deadline=$((SECONDS + $2))
  while [ $SECONDS -lt $deadline ]; do
    screen | grep -qF -- "$1" && return 0
    sleep 0.5
  done
  return 1
}
# The header's badge (capture-pane drops the spaces that end a line).
connected_badge='(^| )CONNECTED( |$)'
connected() { screen | grep -qE "$connected_badge"; }

# The program's process: the pane's shell, then keyctl's child (or keyctl
# itself once it has run the program).
tui_pid=""
pane_pid=$(tmux -S "$socket" display-message -p -t 0 '#{pane_pid}')
for _ in $(seq 1 100); do
  for pid in $(pgrep -P "$pane_pid" 2>/dev/null) $(for p in $(pgrep -P "$pane_pid" 2>/dev/null); do pgrep -P "$p"; done); do
    if [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = tavrik-tui ]; then tui_pid=$pid; fi
  done
  [ -n "$tui_pid" ] && break
  sleep 0.1
done
if [ -z "$tui_pid" ]; then
  keep_work=true
  echo "soak: tavrik-tui did not start; its screen:" >&2
  screen >&2
  exit 1
fi

# Figures of the program from /proc (0 once it is gone).
proc_field() { awk -v k="$1:" '$1 == k {print $2}' "/proc/$tui_pid/status" 2>/dev/null || echo 0; }
rss_kib() { proc_field VmRSS; }
threads() { proc_field Threads; }
fds() { { find "/proc/$tui_pid/fd" -mindepth 1 -maxdepth 1 2>/dev/null || true; } | wc -l; }

# The first connect: presses c until the header shows the connection (the
# faults may refuse a login page): up to $1 seconds.
first_connect() {
  local deadline=$((SECONDS + $1))
  while [ $SECONDS -lt $deadline ]; do
    local shown
    shown=$(screen)
    if grep -qE "$connected_badge" <<<"$shown"; then return 0; fi
    if ! grep -qE 'CONNECTING|RECONNECTING' <<<"$shown"; then keys c; fi
    sleep 1
  done
  return 1
}
# Later the program reconnects by itself: waits up to $1 seconds for it,
# pressing nothing.
wait_connected() {
  local deadline=$((SECONDS + $1))
  while [ $SECONDS -lt $deadline ]; do
    connected && return 0
    sleep 1
  done
  return 1
}
# Connections lost, and sessions that arrived after the first, from the
# program's debug log.
losses() { local n; n=$(grep -c '^connection lost$' "$debug_log" 2>/dev/null || true); echo "${n:-0}"; }
reconnects() { local n; n=$(grep -c '^connected to ' "$debug_log" 2>/dev/null || true); echo $(( ${n:-0} > 0 ? n - 1 : 0 )); }
# Lost and not reconnecting (the program gave up, or never started): the
# header says DISCONNECTED, not RECONNECTING. The soak then presses c to go
# on, and fails.
stopped_presses=0

# Rows of the order log: "order_id<TAB>newest version".
logged_orders() {
  sqlite3 -readonly -separator $'\t' "$db" \
    'SELECT order_id, MAX(version) FROM orders GROUP BY order_id' 2>/dev/null || true
}
# Recorded orders missing from the log or logged only in an older version;
# prints "missing stale".
compare_log() {
  logged_orders >"$work/logged.tsv"
  awk -F'\t' 'NR == FNR { v[$1] = $2; next }
              $1 == "order" { if (!($3 in v)) m++; else if (v[$3] + 0 < $4 + 0) s++ }
              END { printf "%d %d\n", m + 0, s + 0 }' "$work/logged.tsv" "$record"
}
# Rests the simulator (no market moves, no faults) and waits for its record.
quiet_and_record() {
  rm -f "$record"
  kill -HUP "$sim_pid"
  for _ in $(seq 1 300); do
    [ -s "$record" ] && return 0
    sleep 0.1
  done
  return 1
}
# Waits up to $1 seconds for the log to hold every recorded order.
wait_log_complete() {
  local deadline=$((SECONDS + $1)) result
  while :; do
    result=$(compare_log)
    [ "$result" = "0 0" ] && return 0
    [ $SECONDS -ge $deadline ] && return 1
    sleep 2
  done
}

failures=()
fail() { failures+=("$*"); say "FAIL: $*"; }

if ! first_connect 120; then
  keep_work=true
  echo "soak: tavrik-tui did not connect; its screen:" >&2
  screen >&2
  exit 1
fi
# A selected row makes its symbol the one the hotkeys trade.
keys j
say "connected; soaking for $minutes minutes (tavrik-tui pid $tui_pid, work in $work)"

# --- the trader --------------------------------------------------------------
start=$SECONDS
end=$((start + minutes * 60))
day_sent=false
next_burst=$((start + 40))
bursts=0
order_days=0
hotkey_presses=0
close_cancel_presses=0
refreshes=0
baseline_taken=false
rss_1min=0 threads_1min=0 fds_1min=0 rss_peak=0

take_baseline() {
  quiet_and_record || fail "tavrik-sim wrote no record at the first minute"
  wait_connected 120 || fail "not reconnected by itself at the first minute"
  wait_log_complete 120 || true
  rss_1min=$(rss_kib) threads_1min=$(threads) fds_1min=$(fds)
  say "first minute: rss ${rss_1min} KiB, ${threads_1min} threads, ${fds_1min} descriptors"
  kill -HUP "$sim_pid"  # the market and the faults resume
}

while [ $SECONDS -lt $end ]; do
  if ! kill -0 "$tui_pid" 2>/dev/null; then
    fail "tavrik-tui ended during the soak"
    break
  fi
  now=$SECONDS
  rss=$(rss_kib)
  [ "${rss:-0}" -gt "$rss_peak" ] && rss_peak=$rss
  if [ "$day_sent" = false ] && [ $((now - start)) -ge 15 ] && connected; then
    kill -USR2 "$sim_pid"
    day_sent=true
    order_days=$((order_days + 1))
  fi
  if [ $now -ge $next_burst ]; then
    kill -USR1 "$sim_pid"
    bursts=$((bursts + 1))
    next_burst=$((now + 120))
  fi
  if [ "$baseline_taken" = false ] && [ $((now - start)) -ge 60 ]; then
    take_baseline
    baseline_taken=true
    continue
  fi

  shown=$(screen)
  if ! grep -qE "$connected_badge" <<<"$shown"; then
    # Lost: the program counts down and reconnects by itself. Only when it
    # has stopped trying is c pressed, and the soak fails.
    if grep -qF ' DISCONNECTED ' <<<"$shown"; then
      say "not reconnecting: $(grep -F 'Connection' <<<"$shown" | head -1 | sed 's/^ *//')"
      keys c
      stopped_presses=$((stopped_presses + 1))
    fi
  else
    # A trader's keys: mostly hotkey orders, now and then a close or a
    # cancel of the selected row, a move in the tables, a refresh.
    roll=$((RANDOM % 100))
    if [ $roll -lt 25 ]; then keys '!'; hotkey_presses=$((hotkey_presses + 1))
    elif [ $roll -lt 35 ]; then keys '@'; hotkey_presses=$((hotkey_presses + 1))
    elif [ $roll -lt 55 ]; then keys M-1; hotkey_presses=$((hotkey_presses + 1))
    elif [ $roll -lt 62 ]; then keys M-2; hotkey_presses=$((hotkey_presses + 1))
    elif [ $roll -lt 72 ]; then keys x; close_cancel_presses=$((close_cancel_presses + 1))
    elif [ $roll -lt 80 ]; then keys Tab
    elif [ $roll -lt 92 ]; then keys j
    elif [ $roll -lt 96 ]; then keys k
    else keys r; refreshes=$((refreshes + 1))
    fi
  fi
  sleep "$((1 + RANDOM % 3))"
done

# --- the checks --------------------------------------------------------------
say "soak over; checking"
alive=true
kill -0 "$tui_pid" 2>/dev/null || alive=false
[ "$baseline_taken" = true ] || take_baseline

missing=0 stale=0 recorded=0 logged=0
rss_end=0 threads_end=0 fds_end=0
answers_keys=false
if [ "$alive" = true ]; then
  quiet_and_record || fail "tavrik-sim wrote no record at the end"
  wait_connected 180 || fail "tavrik-tui did not reconnect by itself at the end"
  wait_log_complete 180 || true
  # Threads and descriptors of a reconnect or a request still going are let
  # end before they are counted.
  for _ in $(seq 1 30); do
    rss_end=$(rss_kib) threads_end=$(threads) fds_end=$(fds)
    [ "$threads_end" -le "$threads_1min" ] && [ "$fds_end" -le "$fds_1min" ] && break
    sleep 1
  done
  # The help opens on ? and closes on ? again.
  keys '?'
  if wait_text '?:close' 30; then
    keys '?'
    for _ in $(seq 1 60); do
      screen | grep -qF '?:close' || { answers_keys=true; break; }
      sleep 0.5
    done
  fi
  keys q
  wait_text 'tavrik exited with' 120 || fail "tavrik-tui did not quit within 120 s of q"
else
  fail "tavrik-tui is not running"
fi
exit_line=$(screen | grep -o 'tavrik exited with [0-9]*' || true)

# The log once the program has quit (its logger writes what is queued first).
if [ -s "$record" ]; then
  read -r missing stale < <(compare_log)
  recorded=$(grep -c '^order' "$record" || true)
  logged=$(wc -l <"$work/logged.tsv")
fi
rows=$(sqlite3 -readonly "$db" 'SELECT COUNT(*) FROM orders' 2>/dev/null || echo 0)
fault() { awk -F'\t' -v k="$1" '$1 == "fault" && $2 == k {print $3}' "$record" 2>/dev/null || true; }

# Standard error: keyctl's note of the key ring it joined, the order audit
# trail of the DXtrade adapter ("[order] ..." for every order sent), the
# account switch the adapter always reports when the platform refused it (the
# simulator's faults refuse any request now and then, the switch at a
# reconnect too) and the logger's count of reports it could not write by the
# exit, when there were any. Anything else (a failure, a warning, a crash) is
# unexpected.
unexpected_stderr=$(grep -cvE '^$|^Joined session keyring: |^\[order\] |^\[auth\] switch_account got [0-9]+ for account |^Order log: [0-9]+ order reports not written to ' "$work/tui.stderr" || true)
stderr_lines=$(grep -c '' "$work/tui.stderr" || true)

growth=$((rss_end - rss_1min))
[ "$alive" = true ] || true
[ "$answers_keys" = true ] || fail "tavrik-tui did not open and close its help on ?"
[ "$exit_line" = "tavrik exited with 0" ] || fail "tavrik-tui did not exit cleanly (${exit_line:-no exit line})"
[ "$growth" -le 2048 ] || fail "resident memory grew $growth KiB after the first minute (limit 2048)"
[ "$threads_end" -le "$threads_1min" ] || fail "threads grew from $threads_1min to $threads_end"
[ "$fds_end" -le "$fds_1min" ] || fail "descriptors grew from $fds_1min to $fds_end"
[ "$missing" -eq 0 ] || fail "$missing recorded orders have no row in the order log"
[ "$stale" -eq 0 ] || fail "$stale recorded orders are logged only in an older version"
[ "$recorded" -gt 0 ] || fail "tavrik-sim recorded no orders"
[ "$unexpected_stderr" -eq 0 ] || fail "$unexpected_stderr unexpected lines on standard error"
lost=$(losses)
came_back=$(reconnects)
[ "$stopped_presses" -eq 0 ] || fail "c was needed $stopped_presses times: the program stopped reconnecting"
[ "$came_back" -ge "$lost" ] || fail "$lost connections lost, $came_back reconnected"

echo "soak figures ($minutes min):"
echo "  resident memory: ${rss_1min} KiB at 1 min, ${rss_end} KiB at the end (growth ${growth} KiB), peak ${rss_peak} KiB"
echo "  threads: ${threads_1min} at 1 min, ${threads_end} at the end"
echo "  descriptors: ${fds_1min} at 1 min, ${fds_end} at the end"
echo "  orders: ${recorded} recorded by tavrik-sim, ${logged} in the order log (${rows} rows);" \
  "missing ${missing}, older version only ${stale}"
echo "  standard error: ${stderr_lines} lines, ${unexpected_stderr} unexpected"
echo "  faults: $(fault refused) requests refused, $(fault stalled) stalled," \
  "$(fault push_closed) push channels closed, $(fault push_dropped) dropped"
echo "  connection: ${lost} lost, ${came_back} reconnected by itself, c pressed ${stopped_presses} times after the first connect"
echo "  load: ${bursts} quote bursts of 100,000, ${order_days} day(s) of 10,000 orders," \
  "${hotkey_presses} hotkey presses, ${close_cancel_presses} close/cancel presses, ${refreshes} refreshes"
echo "  program: ${exit_line:-still running}; answers keys: ${answers_keys}"

if [ "${#failures[@]}" -gt 0 ]; then
  keep_work=true
  echo "soak: FAILED:"
  for f in "${failures[@]}"; do echo "  - $f"; done
  if [ -s "$work/tui.stderr" ]; then echo "standard error (first lines):"; head -20 "$work/tui.stderr"; fi
  exit 1
fi
echo "soak: passed"
