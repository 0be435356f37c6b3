#!/usr/bin/env bash
# Desktop smoke test under Xvfb: the window appears with its title and a rendered (non-blank) page; a
# second launch on the same data directory presents the running window; a --serve on that directory
# is refused by the data-directory lock. Screenshot: test-artifacts/e2e/desktop.png. Then the first screen of a
# fresh start in each of the five languages, as the desktop window draws it: desktop-<lang>.png.
set -euo pipefail
bin=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
artifacts=${FENIRA_ARTIFACTS:-$here/../../test-artifacts/e2e}
mkdir -p "$artifacts"
artifacts=$(realpath "$artifacts")

inner() {
  "$bin" --data-dir "$data" >"$data.log" 2>&1 &
  pid=$!
  found=""
  for _ in $(seq 1 80); do
    if xwininfo -root -tree 2>/dev/null | grep -q '"Fenira — by Orsanworks"'; then found=1; break; fi
    sleep 0.25
  done
  if [ -z "$found" ]; then echo "FAIL no window titled 'Fenira — by Orsanworks'"; cat "$data.log"; kill $pid; exit 1; fi
  echo "ok   the window appears with its title"
  geometry=$(xwininfo -root -tree | grep '"Fenira — by Orsanworks"' | head -1)
  echo "     $geometry"
  # WebKit starts its web process and loads the fonts first: poll until the page is drawn.
  colours=0
  for _ in $(seq 1 40); do
    sleep 0.5
    import -window root "$artifacts/desktop.png"
    colours=$(identify -format '%k' "$artifacts/desktop.png")
    [ "$colours" -ge 200 ] && break
  done
  if [ "$colours" -lt 200 ]; then echo "FAIL the window looks blank ($colours colours)"; kill $pid; exit 1; fi
  echo "ok   the page is rendered ($colours colours)"

  # One writer per data directory.
  if "$bin" --serve --data-dir "$data" >"$data.serve" 2>&1; then
    echo "FAIL --serve on a directory in use started"; kill $pid; exit 1
  fi
  grep -q 'already in use' "$data.serve" && echo "ok   a second process on the same directory is refused: $(cat "$data.serve")"

  # A second launch on the same directory hands over to the running instance and exits.
  if timeout 10 "$bin" --data-dir "$data" >"$data.second" 2>&1; then
    echo "ok   a second launch on the same directory exits after presenting the window"
  else
    echo "FAIL second launch: $(cat "$data.second")"; kill $pid; exit 1
  fi
  kill -0 $pid && echo "ok   the first instance keeps running"
  kill $pid
  wait $pid || true

  # A first start follows the system's language; each window is drawn and kept as an artifact.
  for lang in de fr it es en; do
    fresh="$data.$lang"
    mkdir -p "$fresh"
    case $lang in en) locale=en_GB.UTF-8 ;; *) locale=${lang}_CH.UTF-8 ;; esac
    LANGUAGE=$lang LANG=$locale "$bin" --data-dir "$fresh" >"$fresh.log" 2>&1 &
    pid=$!
    colours=0
    for _ in $(seq 1 60); do
      sleep 0.5
      xwininfo -root -tree 2>/dev/null | grep -q '"Fenira — by Orsanworks"' || continue
      import -window root "$artifacts/desktop-$lang.png"
      colours=$(identify -format '%k' "$artifacts/desktop-$lang.png")
      [ "$colours" -ge 200 ] && break
    done
    # Drawn: one more second for the fonts, then the picture that is kept.
    sleep 1
    import -window root "$artifacts/desktop-$lang.png"
    kill $pid
    wait $pid || true
    if [ "$colours" -lt 200 ]; then echo "FAIL the $lang window looks blank ($colours colours)"; cat "$fresh.log"; exit 1; fi
    echo "ok   the first screen in $lang: $artifacts/desktop-$lang.png"
  done
  # The system's language reached the page: the German and French first screens differ from the English one.
  for lang in de fr; do
    diff=$(compare -metric AE "$artifacts/desktop-en.png" "$artifacts/desktop-$lang.png" null: 2>&1 || true)
    if [ "${diff%% *}" = 0 ]; then echo "FAIL the $lang first screen is the English one"; exit 1; fi
    echo "ok   the $lang first screen is not the English one ($diff pixels differ)"
  done
}
if [ "${2:-}" = "--inner" ]; then
  data=$3
  inner
  exit 0
fi
data=$(mktemp -d /tmp/fenira-desktop-XXXXXX)
trap 'rm -rf "$data" "$data".*' EXIT
export artifacts NO_AT_BRIDGE=1
xvfb-run -a -s "-screen 0 1400x900x24" dbus-run-session -- "$0" "$bin" --inner "$data"
