#!/usr/bin/env python3
"""Opens the scan's HTML pages in headless Chromium and checks them.

  page_check.py --pages PROGRAM [--pages-arg=ARG]... --songs PROGRAM [--songs-arg=ARG]...
                --demo SONG --work DIR

The --pages command, given a directory and songs, writes the songs' pages
into the directory, with the scan's JSON beside them in scan.json
(tests/scan/html_demo_pages.cpp, or scan_pages.py around zelt2-scan
--html). The --songs command, given a directory, writes more songs into it
and prints their paths. The check makes the demo song's page and an index
of the demo song and those songs, then, for each page:
  - it loads from the file with no console error or warning, no exception,
    and no request for anything but the page itself;
  - the DOM holds one cell per slot and channel, whose title tells the voices
    and the reserve of the JSON; the data element holds the JSON;
  - a full-page screenshot is neither blank nor cut, and the bars of the
    slots over the capacity are red in it (also under the dark scheme);
  - neighbouring shades (0 and 1 voices, 1 and 2, ...), as the page paints
    them, are at a contrast ratio of at least 1.3 in the light and the dark
    scheme, and cells wide enough show their numbers, each within its cell;
  - on the index, one row per song links to an existing page, and a click on
    a column heading sorts the rows by it.
Exit code 0 when all hold, 1 when something fails, 77 when there is no
Chromium.
"""

import argparse
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402

SKIP = 77
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


CELL_TITLE = re.compile(
    r"^slot (\d+), channel (\d+)( \(rhythm\))?( \(muted\))?: (-?\d+) voices?"
    r"(?:, reserve (-?\d+)(?: \((\d+) short\))?)?$"
)

PAGE_FACTS = r"""(() => {
  const data = JSON.parse(document.getElementById('zelt2-data').textContent);
  const box = e => { const r = e.getBoundingClientRect();
                     return [r.x + scrollX, r.y + scrollY, r.width, r.height]; };
  const cells = [];
  for (const band of document.querySelectorAll('svg.band')) {
    const first = Number(band.dataset.first);
    for (const row of band.querySelectorAll('g.row')) {
      let i = 0;
      for (const rect of row.querySelectorAll('rect')) {
        cells.push([first + i, Number(row.dataset.channel),
                    rect.querySelector('title').textContent, rect.getAttribute('class')]);
        ++i;
      }
    }
  }
  const slotLinks = [...document.querySelectorAll('a[href^="#slot-"]')].map(a => a.getAttribute('href'));
  // The numbers written in cells: slot, channel, text, and whether the text
  // lies within its cell.
  const numbers = [];
  for (const band of document.querySelectorAll('svg.band')) {
    const first = Number(band.dataset.first);
    for (const row of band.querySelectorAll('g.row')) {
      const rects = [...row.querySelectorAll('rect')];
      for (const t of row.querySelectorAll('text.n')) {
        const tb = t.getBBox();
        const i = rects.findIndex(r => { const b = r.getBBox();
                                         return tb.x + tb.width / 2 >= b.x && tb.x + tb.width / 2 < b.x + b.width; });
        const cb = i >= 0 ? rects[i].getBBox() : null;
        numbers.push([first + i, Number(row.dataset.channel), t.textContent,
                      cb !== null && tb.x >= cb.x && tb.x + tb.width <= cb.x + cb.width]);
      }
    }
  }
  const cellWidth = (() => { const r = document.querySelector('g.row rect');
                             return r ? r.getBBox().width : 0; })();
  // The shades as the page paints them, 0 voices first (the legend's swatches).
  const shades = [...document.querySelectorAll('.legend rect')]
      .filter(r => /^v\d$/.test(r.getAttribute('class')))
      .map(r => getComputedStyle(r).fill);
  return {
    data, cells,
    over: [...document.querySelectorAll('g.slot.over .bar')].map(box),
    bars: [...document.querySelectorAll('g.slot:not(.over) .bar')].map(box),
    bands: [...document.querySelectorAll('svg.band')].map(box),
    lastCells: [...document.querySelectorAll('svg.band:last-of-type g.row:last-of-type rect:last-of-type')].map(box),
    brokenLinks: slotLinks.filter(h => !document.getElementById(h.slice(1))),
    soundMarks: [...document.querySelectorAll('svg.band g.slot rect.sound')].map(box),
    cutSlots: [...document.querySelectorAll('svg.band g.slot.cut')].map(g => g.id),
    soundCells: [...document.querySelectorAll('svg.sound-band g.row')].flatMap(row =>
        [...row.querySelectorAll('rect')].map((r, i) =>
            [Number(row.closest('svg').dataset.first) + i, Number(row.dataset.channel),
             r.querySelector('title').textContent])),
    soundBars: [...document.querySelectorAll('svg.sound-band g.sound-slot')].length,
    slotLinks: slotLinks.length,
    numbers, cellWidth, shades,
    size: [document.documentElement.scrollWidth, document.documentElement.scrollHeight],
  };
})()"""

INDEX_FACTS = r"""(() => ({
  data: JSON.parse(document.getElementById('zelt2-data').textContent),
  rows: [...document.querySelectorAll('#songs tbody tr')].map(tr =>
      [...tr.cells].map(td => td.dataset.v !== undefined ? Number(td.dataset.v) : td.textContent)),
  links: [...document.querySelectorAll('#songs tbody tr')].map(tr => {
      const a = tr.querySelector('a'); return a ? a.getAttribute('href') : null; }),
  headings: [...document.querySelectorAll('#songs thead th')].map(th => th.textContent),
}))()"""


def button_centre(tab, column):
    return tab.evaluate(
        "(() => { const b = document.querySelectorAll('#songs thead th button')[%d];"
        " b.scrollIntoView(); const r = b.getBoundingClientRect();"
        " return [r.x + r.width / 2, r.y + r.height / 2]; })()" % column
    )


def click(tab, x, y):
    for kind in ("mousePressed", "mouseReleased"):
        tab.send(
            "Input.dispatchMouseEvent",
            {"type": kind, "x": x, "y": y, "button": "left", "clickCount": 1},
        )


def is_red(pixel):
    r, g, b = pixel
    return r >= 180 and g <= 110 and b <= 110


def first_over_pixel(image, box):
    x, y, w, h = box
    if x + w / 2 >= image.width or y + h / 2 >= image.height:
        return (0, 0, 0)
    return image.pixel(int(x + w / 2), int(y + h / 2))


def luminance(css):
    """The relative luminance of an "rgb(r, g, b)" colour."""
    channels = [int(v) / 255 for v in re.findall(r"\d+", css)[:3]]
    lin = [c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4 for c in channels]
    return 0.2126 * lin[0] + 0.7152 * lin[1] + 0.0722 * lin[2]


def contrast(a, b):
    la, lb = luminance(a), luminance(b)
    return (max(la, lb) + 0.05) / (min(la, lb) + 0.05)


# Neighbouring shades (0 and 1 voices, 1 and 2, ...) at least this far apart.
SHADE_CONTRAST = 1.3
# Cells this wide carry their numbers (html_voice_map.cpp).
NUMBERED_CELL_WIDTH = 12


def check_shades_and_numbers(facts, song, label):
    shades = facts["shades"]
    if check(len(shades) == 10, "%s: %d shades in the legend" % (label, len(shades))):
        ratios = [contrast(shades[k], shades[k + 1]) for k in range(9)]
        print("%s: contrast of neighbouring shades %s" % (label, " ".join("%.2f" % r for r in ratios)))
        for k, r in enumerate(ratios):
            check(r >= SHADE_CONTRAST, "%s: shades %d and %d (%s, %s) at contrast %.2f"
                  % (label, k, k + 1, shades[k], shades[k + 1], r))
    wide = facts["cellWidth"] >= NUMBERED_CELL_WIDTH
    nonzero = {(s, c + 1) for s, row in enumerate(song["map"]) for c, v in enumerate(row) if v != 0}
    written = {}
    for slot, channel, text, inside in facts["numbers"]:
        written[(slot, channel)] = text
        check(inside, "%s: the number of slot %d channel %d passes its cell" % (label, slot + 1, channel))
        if 0 <= slot < len(song["map"]):
            check(text == str(song["map"][slot][channel - 1]), "%s: slot %d channel %d shows %s, "
                  "the JSON %d" % (label, slot + 1, channel, text, song["map"][slot][channel - 1]))
    if wide:
        short = [k for k in nonzero if len(str(song["map"][k[0]][k[1] - 1])) <= 2 and k not in written]
        check(not short, "%s: %d cells %d wide without their number, e.g. %s"
              % (label, len(short), facts["cellWidth"], short[:3]))
    else:
        check(not written, "%s: numbers in cells %d wide" % (label, facts["cellWidth"]))


def check_loaded_clean(tab, url, label):
    check(not tab.problems(), "%s: console problems: %s" % (label, tab.problems()))
    outside = [u for u in tab.requests() if u != url and not u.startswith("data:")]
    check(not outside, "%s: requests outside the file: %s" % (label, outside))


def check_sounding(facts, song, slots, label):
    """--model sounding: the sounding total over each sum bar, the slots
    with held-note cuts marked, the sounding map beside the classic one."""
    sounding = song.get("sounding", {}).get("map")
    if sounding is None:
        check(not facts["soundMarks"] and not facts["soundCells"],
              "%s: sounding marks without a sounding map in the JSON" % label)
        return
    check(len(sounding) == slots, "%s: sounding map of %d slots for %d" % (label, len(sounding), slots))
    check(len(facts["soundMarks"]) == slots, "%s: %d sounding marks for %d slots"
          % (label, len(facts["soundMarks"]), slots))
    cut = ["slot-%d" % (i + 1) for i, s in enumerate(sounding) if s["held"] > 0]
    check(facts["cutSlots"] == cut, "%s: slots marked cut %s, the JSON says %s"
          % (label, facts["cutSlots"][:5], cut[:5]))
    check(facts["soundBars"] == slots, "%s: %d sounding bars" % (label, facts["soundBars"]))
    check(len(facts["soundCells"]) == slots * 16, "%s: %d sounding cells for %d slots"
          % (label, len(facts["soundCells"]), slots))
    bad = []
    for slot, channel, title in facts["soundCells"]:
        m = re.search(r": (\d+) voices? sounding at most$", title)
        if not m:
            bad.append("unreadable sounding title %r" % title)
        elif int(m.group(1)) != sounding[slot]["parts"][channel - 1]:
            bad.append("%r: the JSON says %d" % (title, sounding[slot]["parts"][channel - 1]))
    check(not bad, "%s: sounding cells: %s" % (label, "; ".join(bad[:5])))


def check_song_page(browser, path, song, label, dark=False):
    url = pathlib.Path(path).resolve().as_uri()
    tab = browser.open_tab()
    if dark:
        tab.send(
            "Emulation.setEmulatedMedia",
            {"features": [{"name": "prefers-color-scheme", "value": "dark"}]},
        )
    seconds = tab.navigate(url)
    print("%s: loaded in %.3f s" % (label, seconds))
    check_loaded_clean(tab, url, label)
    facts = tab.evaluate(PAGE_FACTS)
    check(facts["data"]["songs"][0] == song, "%s: the data element differs from the JSON" % label)

    slots = len(song["map"])
    check(slots == song["lastMeasure"] + 1, "%s: map of %d slots for lastMeasure %d"
          % (label, slots, song["lastMeasure"]))
    check(len(facts["cells"]) == slots * 16, "%s: %d cells for %d slots"
          % (label, len(facts["cells"]), slots))
    reserve = song.get("reserve")
    seen = set()
    bad = []
    for slot, channel, title, classes in facts["cells"]:
        m = CELL_TITLE.match(title)
        if not m:
            bad.append("unreadable title %r" % title)
            continue
        seen.add((slot, channel))
        voices = int(m.group(5))
        if int(m.group(1)) != slot + 1 or int(m.group(2)) != channel:
            bad.append("cell at slot %d channel %d titled %r" % (slot, channel, title))
        if voices != song["map"][slot][channel - 1]:
            bad.append("%r: the JSON says %d" % (title, song["map"][slot][channel - 1]))
        if reserve is not None:
            given = reserve[slot][channel - 1]
            if m.group(6) is None or int(m.group(6)) != given:
                bad.append("%r: the JSON gives a reserve of %d" % (title, given))
            if ("short" in classes.split()) != (voices > given):
                bad.append("%r: outline %r" % (title, classes))
        elif m.group(6) is not None:
            bad.append("%r: a reserve without one in the JSON" % title)
    check(not bad, "%s: cells: %s" % (label, "; ".join(bad[:5])))
    check(len(seen) == slots * 16, "%s: %d distinct cells" % (label, len(seen)))
    check(not facts["brokenLinks"], "%s: links to missing slots %s" % (label, facts["brokenLinks"]))
    check_shades_and_numbers(facts, song, label)

    check_sounding(facts, song, slots, label)

    capacity = min(song["settings"]["capacities"])
    over_slots = sum(1 for s in song["sums"] if s > capacity)
    check(len(facts["over"]) == over_slots, "%s: %d red bars for %d slots over %d"
          % (label, len(facts["over"]), over_slots, capacity))

    png = tab.screenshot()
    image = cdp.Image(png)
    # Bands below the first are drawn as they come into view; on a loaded
    # machine the first picture can come before they are: take it again a
    # few times while the first over-capacity bar is not yet drawn.
    for _ in range(10):
        if not facts["over"] or is_red(first_over_pixel(image, facts["over"][0])):
            break
        time.sleep(0.3)
        png = tab.screenshot()
        image = cdp.Image(png)
    width, height = facts["size"]
    check((image.width, image.height) == (width, height), "%s: screenshot %dx%d of a page %dx%d"
          % (label, image.width, image.height, width, height))
    background = image.pixel(2, 2)
    check((sum(background) < 150) == dark, "%s: background %s" % (label, background))
    step = max(1, image.width // 200)
    colours = set()
    differing = 0
    samples = 0
    for y in range(0, image.height, step):
        for x in range(0, image.width, step):
            p = image.pixel(x, y)
            colours.add(p)
            samples += 1
            differing += p != background
    check(len(colours) > 20 and differing > samples // 50,
          "%s: the screenshot looks blank (%d colours, %d of %d samples drawn)"
          % (label, len(colours), differing, samples))
    for x, y, w, h in facts["over"][:8]:
        if w < 1 or h < 1:
            continue
        p = image.pixel(int(x + w / 2), int(y + h / 2))
        check(is_red(p), "%s: over-capacity bar at %d,%d is %s, not red" % (label, x, y, p))
    for x, y, w, h in facts["bars"][:8]:
        if w < 1 or h < 2:
            continue
        p = image.pixel(int(x + w / 2), int(y + h / 2))
        check(not is_red(p), "%s: bar within capacity at %d,%d is red %s" % (label, x, y, p))
    # Not cut: the last cell of the last band is in the picture and drawn.
    for x, y, w, h in facts["lastCells"]:
        inside = x + w <= image.width and y + h <= image.height
        if check(inside, "%s: the last cell (%d,%d) lies outside the screenshot" % (label, x, y)):
            p = image.pixel(int(x + w / 2), int(y + h / 2))
            check(p != background, "%s: the last cell is not drawn (%s)" % (label, p))
    browser.send("Target.closeTarget", {"targetId": tab.target})
    return png, seconds


def check_index_page(browser, path, document, label):
    url = pathlib.Path(path).resolve().as_uri()
    tab = browser.open_tab()
    seconds = tab.navigate(url)
    print("%s: loaded in %.3f s" % (label, seconds))
    check_loaded_clean(tab, url, label)
    facts = tab.evaluate(INDEX_FACTS)
    songs = document["songs"]
    check(len(facts["rows"]) == len(songs), "%s: %d rows for %d songs"
          % (label, len(facts["rows"]), len(songs)))
    check("map" not in json.dumps(facts["data"]["songs"]) or all(
        "map" not in s for s in facts["data"]["songs"]), "%s: maps in the index data" % label)
    folder = pathlib.Path(path).parent
    for song, row, link in zip(songs, facts["rows"], facts["links"]):
        name = song.get("title") or song["path"]
        check(link is not None and (folder / link).is_file(),
              "%s: row of %s links to %r" % (label, song["path"], link))
        if song.get("status", "ok") != "ok":
            continue
        check(row[2] == song["tracks"] and row[3] == song["lastMeasure"] + 1
              and row[4] == song["peak"]["slot"] + 1 and row[5] == song["peak"]["sum"]
              and row[6] == song["over"][0]["slots"] and row[7] == len(song["findings"]),
              "%s: row of %s reads %s" % (label, name, row))
    # Sort by slots: a click, then another for the other way round.
    column = facts["headings"].index("Slots")
    orders = []
    for _ in range(2):
        x, y = button_centre(tab, column)
        click(tab, x, y)
        rows = tab.evaluate(INDEX_FACTS)["rows"]
        orders.append([r[column] for r in rows])
    check(orders[0] == sorted(orders[0]), "%s: not ascending after a click: %s" % (label, orders[0]))
    check(orders[1] == sorted(orders[1], reverse=True),
          "%s: not descending after a second click: %s" % (label, orders[1]))
    column = facts["headings"].index("Song")
    x, y = button_centre(tab, column)
    click(tab, x, y)
    names = [r[column] for r in tab.evaluate(INDEX_FACTS)["rows"]]
    check(names == sorted(names, key=lambda s: s.lower()) or names == sorted(names),
          "%s: titles not sorted: %s" % (label, names))
    check(not tab.problems(), "%s: console problems after sorting: %s" % (label, tab.problems()))
    browser.send("Target.closeTarget", {"targetId": tab.target})


def make_songs(command, directory):
    run = subprocess.run(list(command) + [str(directory)], stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, text=True)
    if run.returncode != 0:
        failures.append("%s failed (%d): %s" % (command[0], run.returncode, run.stderr))
        return []
    return [line for line in run.stdout.splitlines() if line]


def make_pages(command, directory, songs):
    directory.mkdir(parents=True, exist_ok=True)
    run = subprocess.run(list(command) + [str(directory)] + list(songs),
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if run.returncode != 0:
        failures.append("%s failed (%d): %s" % (command[0], run.returncode, run.stderr))
        return None
    return json.loads((directory / "scan.json").read_text())


DATA = re.compile(r'<script type="application/json" id="zelt2-data">(.*?)</script>', re.S)


def page_of(directory, song_path):
    """The page written for a song: the one whose data holds the song's path."""
    for page in sorted(directory.glob("*.html")):
        if page.name == "index.html":
            continue
        found = DATA.search(page.read_text(encoding="utf-8"))
        if found and any(s.get("path") == song_path for s in json.loads(found.group(1))["songs"]):
            return page
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pages", required=True,
                        help="the program that writes pages: PROGRAM ARGS... DIR SONG...")
    parser.add_argument("--pages-arg", action="append", default=[],
                        help="an argument of that program before DIR (--pages-arg=X)")
    parser.add_argument("--songs", required=True,
                        help="the program that writes songs for the index: PROGRAM ARGS... DIR")
    parser.add_argument("--songs-arg", action="append", default=[],
                        help="an argument of that program before DIR (--songs-arg=X)")
    parser.add_argument("--demo", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--screenshot", help="also save the demo page's screenshot here")
    args = parser.parse_args()

    chromium = cdp.find_chromium()
    if chromium is None:
        print("no Chromium: skipped")
        return SKIP
    work = pathlib.Path(args.work)
    shutil.rmtree(work, ignore_errors=True)
    one = work / "one"
    many = work / "many"
    pages = [args.pages] + args.pages_arg
    document = make_pages(pages, one, [args.demo])
    songs = make_songs([args.songs] + args.songs_arg, work / "songs")
    several = make_pages(pages, many, [args.demo] + songs)
    if document is None or several is None:
        print("\n".join(failures))
        return 1
    check(len(several["songs"]) >= 3, "the index has only %d songs" % len(several["songs"]))
    check(not (one / "index.html").exists(), "an index page for one song")

    with cdp.Browser(chromium) as browser:
        song = document["songs"][0]
        demo_page = page_of(one, song["path"])
        if check(demo_page is not None, "no page for the demo song"):
            png, _ = check_song_page(browser, demo_page, song, "demo page")
            if args.screenshot:
                pathlib.Path(args.screenshot).write_bytes(png)
            check_song_page(browser, demo_page, song, "demo page, dark", dark=True)
        check_index_page(browser, many / "index.html", several, "index page")
        for i, s in enumerate(several["songs"]):
            if s.get("status", "ok") != "ok" or "map" not in s:
                continue
            page = page_of(many, s["path"])
            if check(page is not None, "no page for %s" % s["path"]):
                check_song_page(browser, page, s, "page of %s" % s["path"])

    if failures:
        print("FAILED:\n  " + "\n  ".join(failures))
        return 1
    print("all page checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
