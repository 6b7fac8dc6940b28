#!/usr/bin/env python3
"""Pages made by zelt2-scan itself, for page_check.py:

  scan_pages.py ZELT2_SCAN DIR SONG...

runs `zelt2-scan --html DIR --format json --map --reserve-pattern 1
--model sounding -q SONG...` and keeps the JSON it prints in DIR/scan.json. Its exit statuses
0 (fits), 1 (over a capacity) and 2 (a file refused) are results; anything
else fails.
"""

import pathlib
import subprocess
import sys


def main():
    if len(sys.argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    scan, directory, songs = sys.argv[1], pathlib.Path(sys.argv[2]), sys.argv[3:]
    run = subprocess.run(
        [scan, "--html", str(directory), "--format", "json", "--map", "--reserve-pattern", "1",
         "--model", "sounding", "-q", "-j", "1"] + songs,
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if run.returncode not in (0, 1, 2):
        sys.stderr.write("zelt2-scan exited with %d: %s" % (run.returncode, run.stderr))
        return 1
    directory.mkdir(parents=True, exist_ok=True)
    (directory / "scan.json").write_text(run.stdout)
    return 0


if __name__ == "__main__":
    sys.exit(main())
