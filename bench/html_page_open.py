#!/usr/bin/env python3
"""How long the scan's HTML pages take to open in headless Chromium.

  bench/html_page_open.py PAGE.html... [--runs N]

For each page, N times in a fresh tab of one browser: the time from the
navigation to the load event, and to the first frame painted after it
(two animation frames). Then, once per page, a whole cold run of
`chromium --headless --screenshot`, browser start-up included. Prints
medians; asserts nothing.
"""

import argparse
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(
    0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "scan", "browser")
)
import cdp  # noqa: E402

PAINTED = "new Promise(r => requestAnimationFrame(() => requestAnimationFrame(() => r(performance.now()))))"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("pages", nargs="+")
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    chromium = cdp.find_chromium()
    if chromium is None:
        print("no Chromium")
        return 77
    with cdp.Browser(chromium) as browser:
        for page in args.pages:
            url = pathlib.Path(page).resolve().as_uri()
            loads, paints = [], []
            for _ in range(args.runs):
                tab = browser.open_tab()
                start = time.monotonic()
                tab.navigate(url)
                loads.append(time.monotonic() - start)
                tab.evaluate(PAINTED)
                paints.append(time.monotonic() - start)
                browser.send("Target.closeTarget", {"targetId": tab.target})
            print("%s (%d bytes): load %.3f s, painted %.3f s (median of %d; slowest %.3f s)" % (
                page, os.path.getsize(page), statistics.median(loads),
                statistics.median(paints), args.runs, max(paints)))
    for page in args.pages:
        url = pathlib.Path(page).resolve().as_uri()
        with tempfile.TemporaryDirectory() as profile:
            shot = os.path.join(profile, "shot.png")
            command = [chromium, "--headless", "--disable-gpu", "--no-first-run",
                       "--disable-background-networking", "--disable-component-update",
                       "--disable-sync", "--user-data-dir=" + profile,
                       "--window-size=1200,900", "--screenshot=" + shot, url]
            if os.geteuid() == 0:
                command.insert(1, "--no-sandbox")
            start = time.monotonic()
            subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           check=True)
            print("%s: cold chromium --screenshot, start-up included: %.3f s" % (
                page, time.monotonic() - start))
    return 0


if __name__ == "__main__":
    sys.exit(main())
