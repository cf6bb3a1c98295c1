#!/usr/bin/env bash
# Checks the front-end's include rules, so that its shape cannot drift back:
#   - keys (tui/keys/) and popups (tui/forms/) reach neither the connection
#     (tui/connection.h) nor the desk's submit (tui/desk/take_answer.h) nor
#     the apply step (tui/apply.h): they return intents; neither includes the
#     other's folder;
#   - views (tui/view/) and tui/app.h include no popup and no key handler,
#     and tui/app.h no view (the theme is a value the palette reads);
#   - the parts of App's state (tui/parts/) include nothing of keys, popups
#     or views, so that App can hold them without knowing any of those, and
#     nothing above them (App, the apply step, the connection, the desk's
#     submit).
# Includes that break a rule today are listed in scripts/include-exceptions.txt
# (file, included header); the list may only shrink: a new break fails, and so
# does a listed one that is gone (take it off the list).
#   ./scripts/check-includes.sh [REPO]
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"
exceptions=scripts/include-exceptions.txt

# Each line: a file, the header it includes, when that include breaks a rule.
found() {
  local file header
  for file in tui/keys/* tui/forms/* tui/view/* tui/parts/* tui/app.h; do
    [ -f "$file" ] || continue
    while IFS= read -r header; do
      case "$file" in
        tui/keys/*)
          case "$header" in tui/connection.h|tui/desk/take_answer.h|tui/apply.h|tui/forms/*) echo "$file $header" ;; esac ;;
        tui/forms/*)
          case "$header" in tui/connection.h|tui/desk/take_answer.h|tui/apply.h|tui/keys/*) echo "$file $header" ;; esac ;;
        tui/view/*)
          case "$header" in tui/forms/*|tui/keys/*) echo "$file $header" ;; esac ;;
        tui/parts/*)
          case "$header" in tui/forms/*|tui/keys/*|tui/view/*|tui/app.h|tui/apply.h|tui/connection.h|tui/desk/take_answer.h)
            echo "$file $header" ;;
          esac ;;
        tui/app.h)
          case "$header" in tui/forms/*|tui/keys/*|tui/view/*) echo "$file $header" ;; esac ;;
      esac
    done < <(sed -n 's/^#include "\(tui\/[^"]*\)".*/\1/p' "$file")
  done | sort -u
}

allowed=$( (grep -v '^#' "$exceptions" || true) | sed '/^$/d' | sort -u)
now=$(found)
status=0
new=$(comm -13 <(echo "$allowed") <(echo "$now") | sed '/^$/d')
gone=$(comm -23 <(echo "$allowed") <(echo "$now") | sed '/^$/d')
if [ -n "$new" ]; then
  echo "Includes that break the front-end's rules (see ARCHITECTURE.md):"
  echo "$new" | sed 's/^/  /'
  status=1
fi
if [ -n "$gone" ]; then
  echo "Listed in $exceptions but no longer there: take them off the list:"
  echo "$gone" | sed 's/^/  /'
  status=1
fi
[ $status -eq 0 ] && echo "include rules: $(echo "$now" | sed '/^$/d' | wc -l) listed exceptions, no new break"
exit $status
