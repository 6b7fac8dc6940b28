#!/usr/bin/env python3
"""An independent check of Standard MIDI Files: the chunk structure and
every event of every track, with the standard library only.

    smf_check.py FILE...

Prints one line per file ("FILE: format 1, N tracks, T ticks") and exits 0
when every file holds an MThd chunk of format 1 with its track count, each
MTrk chunk's events end exactly at its end with the end-of-track event, and
no event is cut; otherwise prints the fault and exits 1."""
import struct
import sys


def var_length(data, at, end):
    value = 0
    for _ in range(4):
        if at >= end:
            raise ValueError("a delta time or length runs past its chunk")
        b = data[at]
        at += 1
        value = (value << 7) | (b & 0x7F)
        if b < 0x80:
            return value, at
    raise ValueError("a variable-length number longer than 4 bytes")


def check_track(data, at, end):
    ticks = 0
    status = None
    ended = False
    while at < end:
        if ended:
            raise ValueError("events after the end-of-track event")
        delta, at = var_length(data, at, end)
        ticks += delta
        if at >= end:
            raise ValueError("an event cut by the chunk's end")
        b = data[at]
        if b == 0xFF:
            if at + 1 >= end:
                raise ValueError("a meta event cut by the chunk's end")
            kind = data[at + 1]
            length, at = var_length(data, at + 2, end)
            at += length
            if kind == 0x2F:
                if length != 0:
                    raise ValueError("an end-of-track event with data")
                ended = True
        elif b in (0xF0, 0xF7):
            length, at = var_length(data, at + 1, end)
            if b == 0xF0 and (length == 0 or data[at + length - 1] != 0xF7):
                raise ValueError("an exclusive message that does not end with F7")
            at += length
        elif b >= 0x80:
            status = b
            at += 1 + (1 if (b & 0xF0) in (0xC0, 0xD0) else 2)
        else:
            if status is None:
                raise ValueError("a data byte with no status before it")
            at += (0 if (status & 0xF0) in (0xC0, 0xD0) else 1) + 1
        if at > end:
            raise ValueError("an event runs past its chunk")
    if not ended:
        raise ValueError("a track without its end-of-track event")
    return ticks


def check(path):
    data = open(path, "rb").read()
    if data[:4] != b"MThd":
        raise ValueError("no MThd chunk")
    length, fmt, count, division = struct.unpack(">IHHH", data[4:14])
    if length != 6 or fmt != 1 or division == 0 or division & 0x8000:
        raise ValueError("header: length %d format %d division %d" % (length, fmt, division))
    at = 8 + length
    tracks = 0
    ticks = 0
    while at < len(data):
        if at + 8 > len(data):
            raise ValueError("a chunk header cut by the file's end")
        kind = data[at:at + 4]
        size = struct.unpack(">I", data[at + 4:at + 8])[0]
        if at + 8 + size > len(data):
            raise ValueError("a chunk runs past the file's end")
        if kind != b"MTrk":
            raise ValueError("an unexpected chunk %r" % kind)
        ticks = max(ticks, check_track(data, at + 8, at + 8 + size))
        tracks += 1
        at += 8 + size
    if tracks != count:
        raise ValueError("%d tracks, the header announces %d" % (tracks, count))
    return "format 1, %d tracks, %d ticks" % (tracks, ticks)


def main():
    failed = False
    for path in sys.argv[1:]:
        try:
            print("%s: %s" % (path, check(path)))
        except (ValueError, struct.error, IndexError) as fault:
            print("%s: %s" % (path, fault))
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
