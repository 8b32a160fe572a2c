#!/usr/bin/python3
"""`store import` as users run it, on the release quarryctl: an older export never reverts newer
edits, hostile records are refused and listed with nothing of them taken in, a second quarryctl
writing beside a long import is done before it, and a store holds at most 1,000 monitors.

Usage: tests/e2e/store-import.py [build folder]   (default build/release; it needs
  cli/quarryctl and bench/large_store_file there)
"""
import fcntl
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(REPO, "build/release"))
QUARRYCTL = os.path.join(BUILD, "cli/quarryctl")
WRITER = os.path.join(BUILD, "bench/large_store_file")
DEADLINE = 300

failures = []


def expect(condition, what):
    if not condition:
        failures.append(what)
        print(f"  FAIL {what}", file=sys.stderr)


class Home:
    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="quarry-import-")
        self.env = {
            "PATH": "/usr/bin:/bin",
            "HOME": os.path.join(self.root, "home"),
            "QUARRY_HOME": os.path.join(self.root, "support"),
            "XDG_RUNTIME_DIR": os.path.join(self.root, "runtime"),
            "LANG": "C.UTF-8",
        }
        for key in ("HOME", "QUARRY_HOME", "XDG_RUNTIME_DIR"):
            os.makedirs(self.env[key], mode=0o700, exist_ok=True)

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def run(self, *words):
        proc = subprocess.run([QUARRYCTL, *words], env=self.env, capture_output=True, text=True,
                              timeout=DEADLINE)
        return proc.returncode, proc.stdout, proc.stderr

    def json(self, *words):
        rc, out, err = self.run(*words, "--json")
        try:
            return rc, json.loads(out)
        except ValueError:
            expect(False, f"{words}: not JSON: {out[:300]!r} {err[:300]!r}")
            return rc, {}

    def exchange(self, posts, name):
        out = subprocess.run([WRITER, self.path(name), str(posts), "--exchange"],
                             capture_output=True, text=True, check=True, timeout=DEADLINE)
        return out.stdout.strip()

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)


def write_json(path, value):
    with open(path, "w") as f:
        json.dump(value, f)


def monitor_ids(home):
    rc, listed = home.json("monitor", "list")
    expect(rc == 0, f"monitor list: {rc}")
    return sorted(m["id"] for m in listed.get("monitors", []))


def older_export_and_hostile_records():
    print("an older export, and hostile records beside good ones")
    home = Home()
    try:
        rc, out, err = home.run("store", "import", home.exchange(50, "seed"))
        expect(rc == 0, f"seed import: {rc} {err}")
        export = home.path("export.json")
        rc, _, err = home.run("store", "export", "--output", export)
        expect(rc == 0, f"export: {rc} {err}")
        with open(export) as f:
            exported = json.load(f)
        lead = sorted(exported["leads"])[0]
        # Edited after the export, each a second later so that the edit is newer.
        time.sleep(1.1)
        expect(home.run("leads", "tag", lead, "--set", "hot")[0] == 0, "tag")
        expect(home.run("leads", "archive", lead)[0] == 0, "archive")
        expect(home.run("monitor", "update", "monitor-1", "--name", "Renamed")[0] == 0, "rename")
        rc, out, err = home.run("store", "import", export)
        total = sum(len(exported[m]) for m in ("monitors", "runs", "caughtPosts", "leads",
                                                 "accountOverlays", "clientMutations"))
        expect(rc == 0 and out == f"Imported {export}: 0 added, 0 updated, 2 kept (the store's "
               f"was newer), {total - 2} unchanged, 0 refused\n", f"older import: {rc} {out!r}")
        rc, shown = home.json("leads", "show", lead)
        shown_lead = shown.get("lead", shown)
        expect(shown_lead.get("tags") == ["hot"], f"the tag survives: {shown_lead.get('tags')}")
        expect(shown_lead.get("archivedAt"), "the archive survives")
        rc, monitor = home.json("monitor", "get", "monitor-1")
        expect(json.dumps(monitor).find("Renamed") >= 0, "the rename survives")

        before = monitor_ids(home)
        hostile = dict(exported)
        template = exported["monitors"]["monitor-1"]
        hostile["monitors"] = {}
        for key in ("", "a\0b", "x\ny", "../../etc/passwd"):
            hostile["monitors"][key] = dict(template, id=key)
        hostile["monitors"]["ghost"] = dict(template)
        hostile["monitors"]["monitor-new"] = dict(template, id="monitor-new", name="New one")
        hostile["caughtPosts"] = {}
        hostile["leads"] = {}
        path = home.path("hostile.json")
        write_json(path, hostile)
        rc, out, err = home.run("store", "import", path)
        lines = out.splitlines()
        expect(rc == 1, f"hostile import exits 1: {rc}")
        expect(len(lines) == 6 and "1 added" in lines[0] and "5 refused" in lines[0],
               f"hostile report: {out!r}")
        expect(all(line.startswith("refused monitors \"") for line in lines[1:]),
               f"one line per refused record: {out!r}")
        expect(monitor_ids(home) == sorted(before + ["monitor-new"]),
               f"only the good monitor is taken in: {monitor_ids(home)}")
    finally:
        home.close()


def note_percent(home):
    try:
        fd = os.open(os.path.join(home.env["QUARRY_HOME"], "Monitors", ".monitor-store.import"),
                     os.O_RDONLY)
    except FileNotFoundError:
        return None
    try:
        try:
            fcntl.flock(fd, fcntl.LOCK_SH | fcntl.LOCK_NB)
            return None
        except BlockingIOError:
            text = os.pread(fd, 32, 0)
            return int(text or b"0")
    finally:
        os.close(fd)


def a_writer_beside_a_long_import():
    print("a writer beside a long import")
    home = Home()
    try:
        large = home.exchange(150000, "large")
        importer = subprocess.Popen([QUARRYCTL, "store", "import", large, "--json"], env=home.env,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        deadline = time.monotonic() + DEADLINE
        while not note_percent(home) and importer.poll() is None and time.monotonic() < deadline:
            time.sleep(0.005)
        expect(importer.poll() is None, "the import ended in one piece")
        rc, out, err = home.run("monitor", "create", "--name", "Beside", "--find", "coffee")
        expect(rc == 0, f"the writer beside the import: {rc} {err}")
        expect(importer.poll() is None, "the writer waited for the whole import")
        out, err = importer.communicate(timeout=DEADLINE)
        expect(importer.returncode == 0, f"the import: {importer.returncode} {err}")
        expect("monitor-beside" in monitor_ids(home), "the writer's monitor is kept")
    finally:
        home.close()


def the_monitor_limit():
    print("the monitor limit")
    home = Home()
    try:
        base = home.exchange(1, "base")
        with open(base) as f:
            exchange = json.load(f)
        template = next(iter(exchange["monitors"].values()))
        many = dict(exchange, caughtPosts={}, leads={}, runs={}, accountOverlays={},
                    clientMutations={})
        many["monitors"] = {f"m-{k}": dict(template, id=f"m-{k}") for k in range(1001)}
        path = home.path("many.json")
        write_json(path, many)
        rc, answer = home.json("store", "import", path)
        expect(rc == 1 and answer.get("error", {}).get("code") == "MONITOR_LIMIT_REACHED",
               f"1,001 monitors refused: {rc} {answer}")
        expect(monitor_ids(home) == [], "nothing taken in")
        del many["monitors"]["m-1000"]
        write_json(path, many)
        rc, _ = home.json("store", "import", path)
        expect(rc == 0, f"1,000 monitors taken in: {rc}")
        rc, answer = home.json("monitor", "create", "--name", "One more", "--find", "coffee")
        expect(rc == 1 and answer.get("error", {}).get("code") == "MONITOR_LIMIT_REACHED",
               f"the 1,001st create refused: {rc} {answer.get('error')}")
        expect(len(monitor_ids(home)) == 1000, "still 1,000")
    finally:
        home.close()


def main():
    for needed in (QUARRYCTL, WRITER):
        if not os.access(needed, os.X_OK):
            print(f"store import: missing {needed} (build it first)", file=sys.stderr)
            return 1
    older_export_and_hostile_records()
    a_writer_beside_a_long_import()
    the_monitor_limit()
    if failures:
        print(f"store import: {len(failures)} failures", file=sys.stderr)
        return 1
    print("store import: every case held")
    return 0


if __name__ == "__main__":
    sys.exit(main())
