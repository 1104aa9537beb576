#!/usr/bin/env bash
# The Windows console under Wine, which has no WebView2 Runtime, started for
# its window: it must log "window failed" with the loader's error, show the
# error box in the console's language and exit 1. Wine needs a display to
# show the box (scripts/test-windows gives it an Xvfb one); a helper,
# answer_error_box.exe, finds the box, prints its title and text and presses
# OK, as the operator would.
# Usage: windows_window_missing.sh CONSOLE_EXE HELPER_EXE LOCALES_DIR
set -euo pipefail
console=$1 helper=$2 locales=$3
wine=${WINELOADER:-wine}
if [ -z "${DISPLAY:-}" ]; then
  echo "no DISPLAY: Wine cannot show the error box (scripts/test windows provides one)" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
message() { python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])' "$locales/$1.json" "$2"; }

# $1: what to do to the program's folder first; the console runs in German.
check() {
  local case=$1 config=$work/$1/config dir=$work/$1/program
  mkdir -p "$config" "$dir"
  printf '{"language":"de"}\n' > "$config/settings.json"
  cp "$console" "$dir/"
  [ "$case" = no-loader ] || cp "$(dirname "$console")/WebView2Loader.dll" "$dir/"
  "$wine" "$dir/$(basename "$console")" -config-dir "Z:$config" >"$work/$case.out" 2>"$work/$case.err" &
  local pid=$! code=0 answered=0
  "$wine" "$helper" "$(message de msg.webview2_title)" 60 >"$work/$case.box" 2>"$work/$case.helper" || answered=$?
  if [ "$answered" != 0 ]; then
    kill "$pid" 2>/dev/null || true
    fail "$case: no error box appeared (the helper ended with $answered: $(cat "$work/$case.helper"));" \
      "the console wrote: $(cat "$work/$case.err")"
  fi
  wait "$pid" || code=$?
  [ "$code" = 1 ] || fail "$case: exit code $code, not 1"
  local title text
  title=$(sed -n 1p "$work/$case.box" | tr -d '\r')
  text=$(sed -n 2p "$work/$case.box" | tr -d '\r')
  [ "$title" = "$(message de msg.webview2_title)" ] || fail "$case: box title \"$title\""
  [ "$text" = "$(message de msg.webview2_missing)" ] || fail "$case: box text \"$text\""
  grep -q 'msg="window failed"' "$config/logs/console.log" || fail "$case: no \"window failed\" record"
  grep 'msg="window failed"' "$config/logs/console.log"
}

check no-runtime
grep -q 'creating the WebView2 environment: 0x80070002' "$work/no-runtime/config/logs/console.log" ||
  fail "no-runtime: the record lacks the loader's error"
check no-loader
grep -q 'loading .*WebView2Loader.dll: ' "$work/no-loader/config/logs/console.log" ||
  fail "no-loader: the record lacks the loader's path and error"
echo "PASS"
