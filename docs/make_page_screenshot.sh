#!/usr/bin/env bash
# Makes docs/demo-page.png, the README's picture of the demo song's HTML
# page, in headless Chromium:
#   docs/make_page_screenshot.sh [BUILD_DIR]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
chromium=${CHROMIUM:-chromium}
command -v "$chromium" >/dev/null || { echo "no $chromium: install the chromium package" >&2; exit 1; }

cmake --build "$build" --target html_demo_pages >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/tests/html_demo_pages" "$work/pages" examples/demo.rcp >/dev/null

flags=(--headless --disable-gpu --disable-quic --no-first-run --disable-background-networking
       --disable-component-update --disable-sync --hide-scrollbars --force-device-scale-factor=1
       --user-data-dir="$work/profile" --window-size=1000,830)
[ "$(id -u)" -eq 0 ] && flags+=(--no-sandbox)
"$chromium" "${flags[@]}" --screenshot="$work/shot.png" "file://$work/pages/demo.rcp.html" \
  >/dev/null 2>&1
mv "$work/shot.png" docs/demo-page.png
echo "docs/demo-page.png"
