#!/usr/bin/python3
"""Reads the app's UI dump. Usage:
  dump-query.py DUMP has NAME            exit 0 when an item of that objectName is shown
  dump-query.py DUMP center NAME         "x y" of the centre of its shown part, in window pixels
  dump-query.py DUMP field NAME KEY      the item's KEY ("enabled", "checked", "text") as JSON
  dump-query.py DUMP window              "width height" of the first window
  dump-query.py DUMP box NAME            "x y width height" of the item, in window pixels
  dump-query.py DUMP text NAME           the item's text as it reads (not as JSON)
  dump-query.py DUMP inputs              how many inputs (keys, mouse buttons, the wheel) the app
                                         has taken
  dump-query.py DUMP stamp               what tells this dump file from the next one written
  dump-query.py DUMP age                 the seconds since it was written
  dump-query.py DUMP texts               every text shown, one a line
  dump-query.py DUMP focused             the objectName (else the type) of the focused item
  dump-query.py DUMP after-inputs N SECONDS [PID]
                                         waits (at most SECONDS) for a dump that counts more
                                         than N inputs, or for the process PID to end: exit 1
                                         when neither came in time
  dump-query.py DUMP wait shown|gone NAME SECONDS
                                         waits (at most SECONDS) until the dump shows (or no
                                         longer shows) an item of that objectName: exit 1 when
                                         it never did
  dump-query.py serve ANSWER             answers queries for as long as standard input lasts:
                                         each a line of the arguments above parted by tabs; the
                                         output goes to the file ANSWER, then the exit status to
                                         standard output on a line of its own
A road asks thousands of questions, and a Python start costs far more than a question: one
server answers them all, parsing a dump again only when the app has written a new one.
"""
import io
import json
import os
import sys
import time


def items(node):
    for item in node.get("items", []):
        yield item
        yield from items(item)


def find(dump, name):
    for window in dump.get("windows", []):
        for item in items(window):
            if item.get("objectName") == name:
                return item
    return None


# The last dump read, under the identity of the file it came from (the app replaces the file
# whole, so a new write is a new file).
cache = {"key": None, "dump": None}


def load(path):
    try:
        with open(path, "rb") as f:
            stat = os.fstat(f.fileno())
            key = (path, stat.st_ino, stat.st_mtime_ns, stat.st_size)
            if cache["key"] == key:
                return cache["dump"]
            dump = json.load(f)
    except (OSError, ValueError):
        return None
    cache["key"], cache["dump"] = key, dump
    return dump


def alive(pid):
    """Whether the process runs (a process that has ended but is not yet reaped does not)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] not in ("Z", "X")
    except (OSError, IndexError):
        return False


# How often a wait looks at the dump again: a new dump is taken up within this.
POLL_SECONDS = 0.01


def wait_until(seconds, done):
    deadline = time.monotonic() + float(seconds)
    while True:
        if done():
            return 0
        if time.monotonic() >= deadline:
            return 1
        time.sleep(POLL_SECONDS)


def query(path, command, rest, out):
    if command == "after-inputs":
        before, seconds = int(rest[0]), rest[1]
        pid = int(rest[2]) if len(rest) > 2 and rest[2] else None

        def done():
            dump = load(path)
            if dump is not None and dump.get("inputEvents", -1) > before:
                return True
            return pid is not None and not alive(pid)

        return wait_until(seconds, done)
    if command == "wait":
        want, name, seconds = rest[0], rest[1], rest[2]

        def done():
            dump = load(path)
            shown = dump is not None and find(dump, name) is not None
            return shown if want == "shown" else not shown

        return wait_until(seconds, done)
    dump = load(path)
    if dump is None:
        return 1
    if command == "texts":
        for window in dump.get("windows", []):
            for item in items(window):
                if item.get("text"):
                    print(item["text"], file=out)
        return 0
    if command == "focused":
        for window in dump.get("windows", []):
            for item in items(window):
                if item.get("focused"):
                    print(item.get("objectName") or item["type"], file=out)
                    return 0
        return 1
    if command == "inputs":
        if "inputEvents" not in dump:
            return 1
        print(dump["inputEvents"], file=out)
        return 0
    if command == "age":
        print((time.time_ns() - cache["key"][2]) / 1e9, file=out)
        return 0
    if command == "stamp":
        print(":".join(map(str, cache["key"][1:])), file=out)
        return 0
    if command == "window":
        windows = dump.get("windows", [])
        if not windows:
            return 1
        print(windows[0]["width"], windows[0]["height"], file=out)
        return 0
    item = find(dump, rest[0])
    if item is None:
        return 1
    if command == "has":
        return 0
    if command == "center":
        # The centre of the part that shows: an item cut by a scrolled view's edge is clicked
        # where it can be reached.
        place = item.get("shown", item)
        print(int(place["x"] + place["width"] / 2), int(place["y"] + place["height"] / 2), file=out)
        return 0
    if command == "field":
        print(json.dumps(item.get(rest[1])), file=out)
        return 0
    if command == "box":
        print(item["x"], item["y"], item["width"], item["height"], file=out)
        return 0
    if command == "text":
        print(item.get("text"), file=out)
        return 0
    return 2


def serve(answer):
    for line in sys.stdin:
        path, command, *rest = line.rstrip("\n").split("\t")
        out = io.StringIO()
        try:
            status = query(path, command, rest, out)
        except (IndexError, KeyError, TypeError) as error:
            print(f"dump-query: {line.strip()}: {error!r}", file=sys.stderr)
            status = 2
        with open(answer, "w") as f:
            f.write(out.getvalue())
        print(status, flush=True)
    return 0


def main():
    if sys.argv[1] == "serve":
        return serve(sys.argv[2])
    path, command, *rest = sys.argv[1:]
    return query(path, command, rest, sys.stdout)


if __name__ == "__main__":
    try:
        sys.exit(main())
    except BrokenPipeError:
        # The reader had what it wanted and closed the pipe (grep -q found its line): under
        # pipefail the query must not then fail the pipeline. Nothing more can be written, not
        # even at exit.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        sys.exit(0)
