#!/usr/bin/python3
"""Reads the app's UI dump. Usage:
  dump-query.py DUMP has NAME            exit 0 when an item of that objectName is shown
  dump-query.py DUMP center NAME         "x y" of the centre of its shown part, in window pixels
  dump-query.py DUMP field NAME KEY      the item's KEY ("enabled", "checked", "text") as JSON
  dump-query.py DUMP texts               every text shown, one a line
  dump-query.py DUMP focused             the objectName (else the type) of the focused item
"""
import json
import os
import sys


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


def main():
    path, command, *rest = sys.argv[1:]
    try:
        with open(path) as f:
            dump = json.load(f)
    except (OSError, ValueError):
        return 1
    if command == "texts":
        for window in dump.get("windows", []):
            for item in items(window):
                if item.get("text"):
                    print(item["text"])
        return 0
    if command == "focused":
        for window in dump.get("windows", []):
            for item in items(window):
                if item.get("focused"):
                    print(item.get("objectName") or item["type"])
                    return 0
        return 1
    item = find(dump, rest[0])
    if item is None:
        return 1
    if command == "has":
        return 0
    if command == "center":
        # The centre of the part that shows: an item cut by a scrolled view's edge is clicked
        # where it can be reached.
        place = item.get("shown", item)
        print(int(place["x"] + place["width"] / 2), int(place["y"] + place["height"] / 2))
        return 0
    if command == "field":
        print(json.dumps(item.get(rest[1])))
        return 0
    return 2


try:
    sys.exit(main())
except BrokenPipeError:
    # The reader had what it wanted and closed the pipe (grep -q found its line): under pipefail
    # the query must not then fail the pipeline. Nothing more can be written, not even at exit.
    os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
    sys.exit(0)
