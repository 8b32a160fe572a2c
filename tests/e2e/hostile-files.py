#!/usr/bin/python3
"""Every program a user runs survives a damaged file in the support folder.

For the monitor store (its database, and the exchange file a fresh home imports) and each
settings file that every command may read, each damage below is written over a good file in a
fresh home (and over an exchange file beside a good database, which must not matter); then
quarryctl's everyday commands, its MCP
server, the windowless pass and (for the store) the app itself run over it. None may die of a
signal or an uncaught exception; each gives the designed answer (the store refuses writes with
STORAGE_NEEDS_RECOVERY and every reader fails with the cause, never an empty answer; an
unreadable settings file reads as its defaults); and the damaged file is byte for byte what it
was. The store's life on disk is tried too: a conversion of an older build's exchange file killed
midway, logs beside the database that are not its own, a file where its folder should be, a full
disk (a small tmpfs in a private mount namespace), and a database moved aside after the
conversion.

Usage: tests/e2e/hostile-files.py [build folder] [fake grok]
  (defaults: build/release, build/debug/tests/fakes/fake-grok)
"""
import importlib.util
import io
import json
import os
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# HOSTILE_BUILD: the same build, for the part of the test that runs in a mount namespace.
BUILD = os.path.abspath(os.environ.get("HOSTILE_BUILD") or
                        (sys.argv[1] if len(sys.argv) > 1 else os.path.join(REPO, "build/release")))
QUARRYCTL = os.path.join(BUILD, "cli/quarryctl")
APP = os.path.join(BUILD, "Quarry/Quarry")
# The fake Grok CLI comes from the test build, which the release build does not make.
FAKE_GROK = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else
                            os.path.join(REPO, "build/debug/tests/fakes/fake-grok"))
DUMP_QUERY = os.path.join(REPO, "tests/e2e/dump-query.py")
DEADLINE = 60

# A damage replaces the value of one string member of a good file, so that the streamed decode
# of the store meets it inside an entry; "truncated" and "empty" damage the file as a whole.
DAMAGES = {
    "truncated": None,
    "empty": None,
    "invalid UTF-8": b'"\xff\xfe bad"',
    "NaN": b"NaN",
    "lone surrogate": b'"\\ud800"',
    "nesting of 200": b"[" * 200 + b"]" * 200,
    "1e400": b"1e400",
}


def damaged(good, damage, key):
    if damage == "truncated":
        return good[: len(good) // 2]
    if damage == "empty":
        return b""
    marker = b'"' + key + b'": '
    start = good.index(marker) + len(marker)
    end = start
    if good[start:start + 1] == b'"':
        end = good.index(b'"', start + 1) + 1
    else:
        while good[end:end + 1] not in (b",", b"\n", b"}"):
            end += 1
    return good[:start] + DAMAGES[damage] + good[end:]


class Home:
    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="quarry-hostile-")
        self.env = {
            "PATH": "/usr/bin:/bin",
            "HOME": os.path.join(self.root, "home"),
            "QUARRY_HOME": os.path.join(self.root, "support"),
            "XDG_CONFIG_HOME": os.path.join(self.root, "home/.config"),
            "XDG_RUNTIME_DIR": os.path.join(self.root, "runtime"),
            "QT_QPA_PLATFORM": "offscreen",
            "QUARRY_NOTIFICATION_SINK": os.path.join(self.root, "notifications.jsonl"),
            "QUARRY_URL_SINK": os.path.join(self.root, "urls.txt"),
            "LANG": "C.UTF-8",
        }
        for key in ("HOME", "QUARRY_HOME", "XDG_RUNTIME_DIR"):
            os.makedirs(self.env[key], mode=0o700, exist_ok=True)
        # Notices may be posted, so that a pass's notice reaches the sink.
        os.makedirs(self.env["XDG_CONFIG_HOME"] + "/Quarry", exist_ok=True)
        with open(self.env["XDG_CONFIG_HOME"] + "/Quarry/defaults.json", "w") as f:
            json.dump({"quarry.notifications.authorization": "authorized"}, f)

    def path(self, relative):
        return os.path.join(self.env["QUARRY_HOME"], relative)

    def run(self, argv, stdin=None):
        proc = subprocess.run(argv, env=self.env, input=stdin, capture_output=True,
                              timeout=DEADLINE)
        return proc.returncode, proc.stdout, proc.stderr

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)


failures = []


def expect(condition, what):
    if not condition:
        failures.append(what)
        print(f"  FAIL {what}", file=sys.stderr)


def survived(label, rc, err):
    expect(rc >= 0 and rc < 128, f"{label}: ended with {rc} (a signal)")
    expect(b"terminate called" not in err, f"{label}: uncaught exception: {err[-300:]!r}")


def json_of(label, out):
    try:
        return json.loads(out)
    except ValueError:
        expect(False, f"{label}: output is not JSON: {out[:300]!r}")
        return {}


def mcp_session(home, label):
    lines = [
        {"jsonrpc": "2.0", "id": 1, "method": "initialize",
         "params": {"protocolVersion": "2025-06-18", "capabilities": {},
                    "clientInfo": {"name": "hostile-files", "version": "1"}}},
        {"jsonrpc": "2.0", "method": "notifications/initialized"},
        {"jsonrpc": "2.0", "id": 2, "method": "tools/list"},
        {"jsonrpc": "2.0", "id": 3, "method": "tools/call",
         "params": {"name": "monitor_list", "arguments": {}}},
        {"jsonrpc": "2.0", "id": 4, "method": "tools/call",
         "params": {"name": "doctor", "arguments": {}}},
    ]
    stdin = b"".join(json.dumps(line).encode() + b"\n" for line in lines)
    rc, out, err = home.run([QUARRYCTL, "mcp"], stdin)
    survived(f"{label}: mcp", rc, err)
    answers = {}
    for line in out.splitlines():
        try:
            message = json.loads(line)
        except ValueError:
            expect(False, f"{label}: mcp wrote a line that is not JSON: {line[:200]!r}")
            continue
        answers[message.get("id")] = message
    expect(set(answers) >= {1, 2, 3, 4}, f"{label}: mcp answered only {sorted(answers)}")


def common_commands(home, label):
    for argv in (["help"], ["doctor", "--json"], ["app", "status", "--json"],
                 ["monitor", "list", "--json"], ["grok", "health", "--json"],
                 ["grok", "economy", "status", "--json"], ["voice", "get", "--json"],
                 ["backend", "hello", "--json"]):
        rc, out, err = home.run([QUARRYCTL] + argv)
        survived(f"{label}: {' '.join(argv)}", rc, err)
        if "--json" in argv:
            json_of(f"{label}: {' '.join(argv)}", out)
    mcp_session(home, label)
    rc, _, err = home.run([APP, "--fire-due"])
    survived(f"{label}: Quarry --fire-due", rc, err)
    log = home.path("Logs/quarry.log")
    expect(os.path.exists(log), f"{label}: the windowless pass logged nothing")


class Display:
    """One Xvfb for the app's starts; without Xvfb or xdotool the app is not started."""

    def __init__(self):
        self.proc = None
        self.name = None
        if not (shutil.which("Xvfb") and shutil.which("xdotool") and os.access(FAKE_GROK, os.X_OK)):
            print("hostile files: no Xvfb, xdotool or fake grok: the app is not started",
                  file=sys.stderr)
            return
        number = 120
        while os.path.exists(f"/tmp/.X11-unix/X{number}") or os.path.exists(f"/tmp/.X{number}-lock"):
            number += 1
        self.name = f":{number}"
        self.proc = subprocess.Popen(["Xvfb", self.name, "-screen", "0", "1400x900x24",
                                      "-nolisten", "tcp"], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and not os.path.exists(f"/tmp/.X11-unix/X{number}"):
            time.sleep(0.1)

    def close(self):
        if self.proc:
            self.proc.terminate()
            self.proc.wait(timeout=10)


# The UI dump's reader, asked in this process: a Python start per question costs more than the
# waits it serves.
sys.dont_write_bytecode = True
_spec = importlib.util.spec_from_file_location("dump_query", DUMP_QUERY)
_reader = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(_reader)


def dump_query(dump, command, *rest):
    out = io.StringIO()
    status = _reader.query(dump, command, list(rest), out)
    return status, out.getvalue().strip()


def app_shows_recovery(home, label, display):
    """The app comes up over the damaged store and its settings footer says the store needs
    recovery; terms and onboarding are behind the user already, and grok is signed in."""
    if not display.name:
        return
    config = home.env["XDG_CONFIG_HOME"] + "/Quarry"
    os.makedirs(config, exist_ok=True)
    with open(config + "/defaults.json", "w") as f:
        json.dump({"quarry.terms.acceptedVersion": "1.0.0",
                   "quarry.terms.acceptedAt": {"$date": "2026-01-01T00:00:00Z"}}, f)
    rc, _, err = home.run([QUARRYCTL, "identity", "set", "janedoe", "--json"])
    expect(rc == 0, f"{label}: identity set failed: {err[-300:]!r}")
    bin_dir = home.env["HOME"] + "/.local/bin"
    os.makedirs(bin_dir, exist_ok=True)
    shutil.copy(FAKE_GROK, bin_dir + "/grok")
    dump = os.path.join(home.root, "ui.json")
    env = dict(home.env, QUARRY_UI_DUMP=dump, DISPLAY=display.name, QT_QPA_PLATFORM="xcb",
               QUARRY_REDUCE_MOTION="1", PATH=bin_dir + ":" + home.env["PATH"])
    proc = subprocess.Popen([APP], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

    def wait_for(name, seconds=DEADLINE):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline and proc.poll() is None:
            if dump_query(dump, "has", name)[0] == 0:
                return True
            time.sleep(0.1)
        return False

    try:
        if not wait_for("navRail.settings"):
            expect(False, f"{label}: the app shows no shell (exit {proc.poll()})")
            return
        window = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Quarry$"],
                                env=env, capture_output=True, text=True).stdout.split()
        # The first click can land while the window is still being mapped; the gear is
        # pressed again until the panel shows.
        opened = False
        for _ in range(5):
            _, at = dump_query(dump, "center", "navRail.settings")
            subprocess.run(["xdotool", "mousemove", "--window", window[0]] + at.split() +
                           ["click", "1"], env=env, check=True)
            if wait_for("settings", 4):
                opened = True
                break
        expect(opened, f"{label}: the settings panel did not open")
        # The footer is at the panel's end: the wheel scrolls down to it.
        _, at = dump_query(dump, "center", "settings")
        for _ in range(4):
            subprocess.run(["xdotool", "mousemove", "--window", window[0]] + at.split() +
                           ["click", "--repeat", "10", "5"], env=env, check=True)
            if wait_for("settings.footer.status", 2):
                break
        _, text = dump_query(dump, "field", "settings.footer.status", "text")
        expect("storage needs recovery." in text, f"{label}: the footer says {text}")
    finally:
        if proc.poll() is None:
            proc.send_signal(signal.SIGTERM)
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        err = proc.stderr.read()
        proc.stderr.close()
        expect(b"terminate called" not in err, f"{label}: app: uncaught exception")


# Damages of the store's database file, each made from the good database's bytes (a function
# that changes the file at the path itself where bytes cannot say it).
def foreign_database(target):
    os.remove(target)
    db = sqlite3.connect(target)
    with db:
        db.execute("CREATE TABLE notes(body TEXT)")
        db.execute("INSERT INTO notes VALUES('mine')")
    db.close()


def newer_schema(target):
    db = sqlite3.connect(target)
    db.execute("PRAGMA user_version = 99")
    # Closed, so that its change is in the file itself before the file is read.
    db.close()


# The records sit at the end of each page: those bytes are overwritten on every page but the
# first, which holds the schema.
def pages_overwritten(good):
    bad = bytearray(good)
    for end in range(8192, len(bad) + 1, 4096):
        bad[end - 200:end - 100] = b"\xff" * 100
    return bytes(bad)


DATABASE_DAMAGES = {
    "truncated": lambda good: good[: len(good) // 2],
    "truncated to its header": lambda good: good[:100],
    "empty": lambda good: b"",
    "zero-filled": lambda good: b"\0" * len(good),
    "pages overwritten": pages_overwritten,
    "another program's database": foreign_database,
    "a newer schema": newer_schema,
}


def make_store(home):
    # Finds as long as a search may be, so that the monitors fill pages of their own.
    for k in range(3):
        rc, out, err = home.run([QUARRYCTL, "monitor", "create", "--name", f"Designers {k}",
                                 "--find", "founders hiring designers " + "x" * 480, "--json"])
        assert rc == 0, out + err


def named_in(text, path):
    # The JSON text writes "/" as "\/".
    return any(form.encode() in text for form in (path, path.replace("/", "\\/")))


def notices(home):
    try:
        with open(home.env["QUARRY_NOTIFICATION_SINK"], "rb") as f:
            return f.read()
    except FileNotFoundError:
        return b""


def readers_fail(home, label, named, code=b"STORAGE_NEEDS_RECOVERY", advice=None):
    """Every reader of the store fails with its cause naming `named`: text commands exit 1 with
    "error: CODE: message" and a fix line on standard error, --json gives the error envelope, MCP
    answers its error envelope, and both scheduled passes exit non-zero and post one notice."""
    for argv in (["monitor", "list"], ["leads", "inbox"]):
        rc, out, err = home.run([QUARRYCTL] + argv)
        survived(f"{label}: {' '.join(argv)}", rc, err)
        lines = err.decode(errors="replace").splitlines()
        expect(rc == 1 and out == b"" and lines and lines[0].startswith("error: " + code.decode())
               and len(lines) >= 2 and named_in(err, named),
               f"{label}: {' '.join(argv)} did not fail with the cause ({rc}): {err[-300:]!r}")
        if advice:
            expect(advice.encode() in err, f"{label}: {' '.join(argv)} gives no fitting advice: "
                   f"{err[-300:]!r}")
    for argv in (["monitor", "list", "--json"], ["leads", "inbox", "--json"]):
        rc, out, err = home.run([QUARRYCTL] + argv)
        answer = json_of(f"{label}: {' '.join(argv)}", out)
        expect(rc == 1 and answer.get("success") is False
               and answer.get("error", {}).get("code") == code.decode() and named_in(out, named),
               f"{label}: {' '.join(argv)} did not answer the error envelope ({rc}): {out[:300]!r}")
    lines = [
        {"jsonrpc": "2.0", "id": 1, "method": "initialize",
         "params": {"protocolVersion": "2025-06-18", "capabilities": {},
                    "clientInfo": {"name": "hostile-files", "version": "1"}}},
        {"jsonrpc": "2.0", "id": 2, "method": "tools/call",
         "params": {"name": "lead_inbox", "arguments": {}}},
        {"jsonrpc": "2.0", "id": 3, "method": "tools/call",
         "params": {"name": "monitor_get", "arguments": {"id": "monitor-designers-0"}}},
    ]
    rc, out, err = home.run([QUARRYCTL, "mcp"],
                            b"".join(json.dumps(line).encode() + b"\n" for line in lines))
    for line in out.splitlines():
        message = json.loads(line)
        if message.get("id") in (2, 3):
            result = message.get("result", {})
            expect(result.get("isError") is True and named_in(line, named),
                   f"{label}: MCP answered {line[:300]!r}")
    for argv in ([QUARRYCTL, "monitor", "schedule", "fire-due"], [APP, "--fire-due"],
                 [QUARRYCTL, "monitor", "schedule", "fire-due", "--json"]):
        rc, out, err = home.run(argv)
        survived(f"{label}: {' '.join(argv[1:])}", rc, err)
        expect(rc != 0, f"{label}: {' '.join(argv[1:])} ended in success over an unreadable store")
    with open(home.path("Logs/quarry.log"), "rb") as f:
        expect(b"fire-due refused" in f.read(), f"{label}: the pass did not log why it failed")
    # Told once, however many passes meet the same cause.
    told = notices(home).count(b"cannot run")
    expect(told == 1, f"{label}: the passes posted {told} notices, not one")


def refused_everywhere(home, label, display, target, bad):
    common_commands(home, label)
    readers_fail(home, label, target)
    rc, out, err = home.run([QUARRYCTL, "monitor", "create", "--name", "Second", "--find",
                             "people asking for a designer", "--json"])
    survived(f"{label}: monitor create", rc, err)
    expect(rc != 0 and b"STORAGE_NEEDS_RECOVERY" in out + err,
           f"{label}: a write was not refused with STORAGE_NEEDS_RECOVERY ({rc})")
    # The JSON text writes "/" as "\/".
    named = any(form.encode() in out + err for form in (target, target.replace("/", "\\/")))
    expect(named, f"{label}: the refusal does not name {target}")
    rc, out, err = home.run([QUARRYCTL, "store", "export", "--json"])
    expect(rc != 0 and b"STORAGE_NEEDS_RECOVERY" in out + err,
           f"{label}: an export did not name the recovery ({rc})")
    rc, out, err = home.run([QUARRYCTL, "app", "status", "--json"])
    expect(b"STORAGE_NEEDS_RECOVERY" in out, f"{label}: app status does not name the recovery")
    rc, out, err = home.run([QUARRYCTL, "doctor", "--json"])
    expect(b"move the unreadable file aside" not in out,
           f"{label}: doctor still advises moving the store aside")
    app_shows_recovery(home, label, display)
    with open(target, "rb") as f:
        expect(f.read() == bad, f"{label}: the file changed")


def store_case(damage, display):
    home = Home()
    try:
        label = f"monitor store database, {damage}"
        make_store(home)
        target = home.path("Monitors/monitor-store.sqlite")
        with open(target, "rb") as f:
            good = f.read()
        make = DATABASE_DAMAGES[damage]
        if make in (foreign_database, newer_schema):
            make(target)
        else:
            with open(target, "wb") as f:
                f.write(make(good))
        with open(target, "rb") as f:
            bad = f.read()
        refused_everywhere(home, label, display, target, bad)
    finally:
        home.close()


# The exchange file a fresh home imports on its first write, damaged.
def exchange_case(damage, display):
    home = Home()
    try:
        label = f"monitor store exchange file, {damage}"
        make_store(home)
        target = home.path("Monitors/monitor-store.json")
        rc, _, err = home.run([QUARRYCTL, "store", "export", "--output", home.path("good.json")])
        assert rc == 0, err
        for suffix in ("", "-wal", "-shm"):
            if os.path.exists(home.path("Monitors/monitor-store.sqlite" + suffix)):
                os.remove(home.path("Monitors/monitor-store.sqlite" + suffix))
        with open(home.path("good.json"), "rb") as f:
            bad = damaged(f.read(), damage, b"name")
        with open(target, "wb") as f:
            f.write(bad)
        refused_everywhere(home, label, display, target, bad)
        expect(not os.path.exists(home.path("Monitors/monitor-store.sqlite")),
               f"{label}: a database was made from an unreadable file")
    finally:
        home.close()


def monitor_names(home, label):
    rc, out, err = home.run([QUARRYCTL, "monitor", "list", "--json"])
    survived(f"{label}: monitor list", rc, err)
    return sorted(m.get("name") for m in json_of(label, out).get("monitors", []))


# Once the database is there, the exchange file beside it is only the backup it was: over any
# damage to it every program reads the database, answers rightly and goes on writing.
def kept_exchange_case(damage):
    home = Home()
    try:
        label = f"exchange file beside the database, {damage}"
        target = home.path("Monitors/monitor-store.json")
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as f:
            f.write(b'{"monitors": {}, "runs": {}, "caughtPosts": {}, "leads": {}, "accountOverlays": {}}')
        for name, find in (("Designers", "founders hiring designers"),
                           ("Second", "people asking for a designer")):
            rc, _, err = home.run([QUARRYCTL, "monitor", "create", "--name", name, "--find", find,
                                   "--json"])
            assert rc == 0, err
        # Converted, the file is kept under its imported name; a damaged one put back under the
        # old name (as an older build would leave it) is not the store.
        expect(not os.path.exists(target), f"{label}: the converted file keeps its old name")
        with open(target + ".imported", "rb") as f:
            bad = damaged(f.read(), damage, b"monitors")
        with open(target, "wb") as f:
            f.write(bad)
        expect(monitor_names(home, label) == ["Designers", "Second"],
               f"{label}: monitor list does not show the store")
        common_commands(home, label)
        rc, out, err = home.run([QUARRYCTL, "monitor", "create", "--name", "Third", "--find",
                                 "studios looking for a designer", "--json"])
        survived(f"{label}: monitor create", rc, err)
        expect(rc == 0, f"{label}: a write failed ({rc}): {(out + err)[-300:]!r}")
        expect(monitor_names(home, label) == ["Designers", "Second", "Third"],
               f"{label}: the write is not in the store")
        with open(target, "rb") as f:
            expect(f.read() == bad, f"{label}: the exchange file changed")
    finally:
        home.close()


# Each settings file with a good text of its own and the member its damage replaces, and the
# command whose answer shows the defaults it falls back to.
SETTINGS = [
    ("Settings/identity.json", b'{\n  "handle": "janedoe",\n  "updatedAt": "2026-01-01T00:00:00Z"\n}\n',
     b"handle", None),
    ("Settings/voice.json", b'{\n  "summary": "Short and warm.",\n  "updatedAt": "2026-01-01T00:00:00Z"\n}\n',
     b"summary", None),
    ("Settings/grok-preferences.json", b'{\n  "economyMode": true,\n  "xApiMode": "always"\n}\n',
     b"xApiMode", (["grok", "economy", "status", "--json"], "economyMode", False)),
    ("Settings/grok-health.json", b'{\n  "state": "healthy",\n  "updatedAt": "2026-01-01T00:00:00Z"\n}\n',
     b"state", None),
]


def settings_case(relative, good, key, defaults, damage):
    home = Home()
    try:
        label = f"{relative}, {damage}"
        target = home.path(relative)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        bad = damaged(good, damage, key)
        with open(target, "wb") as f:
            f.write(bad)
        common_commands(home, label)
        if defaults:
            argv, member, value = defaults
            rc, out, err = home.run([QUARRYCTL] + argv)
            answer = json_of(label, out)
            found = answer.get(member, answer.get("preferences", {}).get(member))
            expect(found == value, f"{label}: {member} is {found!r}, not the default {value!r}")
        with open(target, "rb") as f:
            expect(f.read() == bad, f"{label}: the file changed")
    finally:
        home.close()


def monitor_count(home, label):
    rc, out, err = home.run([QUARRYCTL, "monitor", "list", "--json"])
    survived(f"{label}: monitor list", rc, err)
    return len(json_of(label, out).get("monitors", []))


def older_build_file(home, posts):
    """An older build's exchange file of the store make_store made, with `posts` caught posts
    and a lead for every tenth; the database is removed, as an older build had none."""
    rc, _, err = home.run([QUARRYCTL, "store", "export", "--output", home.path("seed.json")])
    assert rc == 0, err
    with open(home.path("seed.json")) as f:
        store = json.load(f)
    monitor = sorted(store["monitors"])[0]
    for i in range(posts):
        key = str(1000000 + i)
        post = {"handle": f"author{i % 500}", "media": [], "postId": key,
                "postedAt": "2026-01-01T09:30:00Z", "text": f"Looking for a designer, post {i}",
                "url": "", "verified": False, "views": i}
        store["caughtPosts"][key] = {
            "firstCaughtAt": "2026-01-01T09:30:20Z", "hidden": False, "id": key,
            "lastCaughtAt": "2026-01-01T09:30:20Z", "matchedTerms": ["designer"],
            "monitorIds": [monitor], "post": post, "relevance": "strong", "seen": False,
            "starred": i % 10 == 0}
        if i % 10 == 0:
            store["leads"][key] = {
                "accountId": post["handle"], "createdAt": "2026-01-01T09:31:00Z", "id": key,
                "monitorIds": [monitor], "postId": key, "sourcePost": post,
                "starredAt": "2026-01-01T09:31:00Z", "tags": [],
                "updatedAt": "2026-01-01T09:31:00Z"}
    for suffix in ("", "-wal", "-shm"):
        if os.path.exists(home.path("Monitors/monitor-store.sqlite" + suffix)):
            os.remove(home.path("Monitors/monitor-store.sqlite" + suffix))
    with open(home.path("Monitors/monitor-store.json"), "w") as f:
        json.dump(store, f)


def conversion_killed_case():
    """The first write over an older build's exchange file converts it; killed at any point the
    store is whole, and no reader meanwhile sees it empty."""
    home = Home()
    try:
        label = "a conversion killed midway"
        make_store(home)
        older_build_file(home, 30000)
        exchange = home.path("Monitors/monitor-store.json")
        with open(exchange, "rb") as f:
            text = f.read()
        converted = False
        for delay in (0.0, 0.05, 0.15, 0.4, 0.8, 1.5, 3.0):
            proc = subprocess.Popen([QUARRYCTL, "monitor", "create", "--name", "During",
                                     "--find", "studios looking for a designer", "--json"],
                                    env=home.env, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
            deadline = time.monotonic() + delay
            while True:
                # A reader while the conversion runs sees the store whole.
                seen = monitor_count(home, label)
                expect(seen >= 3, f"{label}: a reader saw {seen} monitors during the conversion")
                if time.monotonic() >= deadline:
                    break
            proc.send_signal(signal.SIGKILL)
            proc.wait()
            seen = monitor_count(home, label)
            expect(seen in (3, 4), f"{label}: after a kill at {delay} s the store holds {seen}")
            if os.path.exists(home.path("Monitors/monitor-store.sqlite")):
                converted = True
                break
            with open(exchange, "rb") as f:
                expect(f.read() == text, f"{label}: the older file changed before it was converted")
        if not converted:
            rc, _, err = home.run([QUARRYCTL, "monitor", "create", "--name", "After", "--find",
                                   "agencies looking for a designer", "--json"])
            expect(rc == 0, f"{label}: the conversion after the kills failed: {err[-300:]!r}")
            expect(b"converted" in err, f"{label}: the conversion did not say what it did")
        rc, out, err = home.run([QUARRYCTL, "leads", "inbox", "--json", "--limit", "1"])
        active = json_of(label, out).get("counts", {}).get("active")
        expect(rc == 0 and active == 3000, f"{label}: {active} leads, not 3000: {out[:300]!r}")
        expect(not os.path.exists(exchange), f"{label}: the converted file keeps its old name")
        with open(home.path("Monitors/monitor-store.json.imported"), "rb") as f:
            expect(f.read() == text, f"{label}: the converted file changed")
    finally:
        home.close()


def leave_log(database, change):
    """Runs `change` on the database and ends without folding its log into the file, as a
    writer that was killed leaves it."""
    script = ("import os, sqlite3, sys\n"
              "db = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
              "db.execute('PRAGMA wal_autocheckpoint = 0')\n"
              "db.executescript(sys.argv[2])\n"
              "os._exit(0)\n")
    subprocess.run([sys.executable, "-c", script, database, change], check=True)


CHANGE = ("UPDATE meta SET value = value + 1 WHERE key = 'revision';"
          "DELETE FROM monitors;")


def foreign_log_case(kind):
    """A log beside the database that is not its own is refused, naming it; neither the file
    nor the log changes."""
    home = Home()
    try:
        label = f"a log that is not the database's: {kind}"
        make_store(home)
        database = home.path("Monitors/monitor-store.sqlite")
        log = database + "-wal"
        if kind == "another store's":
            other = Home()
            try:
                make_store(other)
                other_database = other.path("Monitors/monitor-store.sqlite")
                leave_log(other_database, CHANGE)
                shutil.copy(other_database + "-wal", log)
            finally:
                other.close()
        else:
            # A copy made as the app makes its backups (SQLite's backup, then an id of its own),
            # put back over the database while the database's log is still beside it.
            backup = home.path("backup.sqlite")
            subprocess.run([sys.executable, "-c",
                            "import sqlite3, sys\n"
                            "src = sqlite3.connect(sys.argv[1]); dst = sqlite3.connect(sys.argv[2])\n"
                            "src.backup(dst)\n"
                            "dst.execute(\"UPDATE meta SET value = value + 7 WHERE key = 'fileId'\")\n"
                            "dst.commit()\n", database, backup], check=True)
            leave_log(database, CHANGE)
            shutil.copy(backup, database)
        with open(database, "rb") as f:
            before = f.read()
        with open(log, "rb") as f:
            log_before = f.read()
        readers_fail(home, label, log, advice="aside")
        with open(database, "rb") as f:
            expect(f.read() == before, f"{label}: the database changed")
        with open(log, "rb") as f:
            expect(f.read() == log_before, f"{label}: the log changed")
    finally:
        home.close()


def folder_is_a_file_case():
    """A file where the store's folder should be: every reader says so, doctor says to make it
    a writable folder."""
    home = Home()
    try:
        label = "a file where the store's folder should be"
        make_store(home)
        shutil.rmtree(home.path("Monitors"))
        with open(home.path("Monitors"), "w") as f:
            f.write("not a folder")
        readers_fail(home, label, home.path("Monitors"), advice="a folder Quarry can write")
        rc, out, err = home.run([QUARRYCTL, "doctor", "--json"])
        expect(b"a folder Quarry can write" in out, f"{label}: doctor's advice does not fit")
    finally:
        home.close()


def full_disk_case():
    """The store on a full disk (a small tmpfs in a private mount namespace): the readers say
    the disk is full, doctor says to free space, and nothing is lost once there is room."""
    if os.geteuid() != 0 or not shutil.which("unshare"):
        print("hostile files: not root or no unshare: the full disk is not tried", file=sys.stderr)
        return
    home = Home()
    try:
        label = "a full disk"
        make_store(home)
        monitors = home.path("Monitors")
        saved = home.path("saved")
        shutil.copytree(monitors, saved)
        script = home.root + "/inside.py"
        with open(script, "w") as f:
            f.write(
                "import os, shutil, subprocess, sys\n"
                "monitors, saved = sys.argv[1], sys.argv[2]\n"
                "subprocess.run(['mount', '-t', 'tmpfs', '-o', 'size=4m', 'tmpfs', monitors], check=True)\n"
                "for name in os.listdir(saved): shutil.copy(os.path.join(saved, name), monitors)\n"
                "try:\n"
                "    with open(os.path.join(monitors, 'filler'), 'wb', buffering=0) as f:\n"
                "        while True: f.write(b'0' * 4096)\n"
                "except OSError: pass\n"
                "sys.path.insert(0, os.path.dirname(sys.argv[3]))\n"
                "import importlib.util\n"
                "spec = importlib.util.spec_from_file_location('hostile', sys.argv[3])\n"
                "hostile = importlib.util.module_from_spec(spec); spec.loader.exec_module(hostile)\n"
                "hostile.full_disk_inside(sys.argv[4], monitors)\n"
                "sys.exit(1 if hostile.failures else 0)\n")
        proc = subprocess.run(["unshare", "-m", "--propagation", "private", sys.executable, script,
                               monitors, saved, os.path.abspath(__file__), home.root],
                              capture_output=True, timeout=DEADLINE * 10,
                              env=dict(os.environ, HOSTILE_BUILD=BUILD))
        sys.stderr.write(proc.stderr.decode(errors="replace"))
        expect(proc.returncode == 0, f"{label}: the readers inside the full disk failed")
        expect(monitor_count(home, label) == 3, f"{label}: the store lost monitors")
    finally:
        home.close()


def full_disk_inside(root, monitors):
    home = Home.__new__(Home)
    home.root = root
    home.env = Home().env
    for key, rel in (("HOME", "home"), ("QUARRY_HOME", "support"),
                     ("XDG_CONFIG_HOME", "home/.config"), ("XDG_RUNTIME_DIR", "runtime")):
        home.env[key] = os.path.join(root, rel)
    home.env["QUARRY_NOTIFICATION_SINK"] = os.path.join(root, "notifications.jsonl")
    for suffix in ("-wal", "-shm"):
        if os.path.exists(os.path.join(monitors, "monitor-store.sqlite" + suffix)):
            os.remove(os.path.join(monitors, "monitor-store.sqlite" + suffix))
    readers_fail(home, "a full disk", monitors, advice="Free some space")
    rc, out, err = home.run([QUARRYCTL, "doctor", "--json"])
    expect(b"Free some space" in out, f"a full disk: doctor's advice does not fit: {out[-400:]!r}")


def moved_aside_case():
    """After the conversion, a database moved aside never brings the converted file back: the
    next command says what it found, and the deleted monitor stays deleted."""
    home = Home()
    try:
        label = "the database moved aside after the conversion"
        make_store(home)
        older_build_file(home, 50)
        rc, out, err = home.run([QUARRYCTL, "monitor", "create", "--name", "New one", "--find",
                                 "studios looking for a designer", "--json"])
        expect(rc == 0 and b"note: converted" in err, f"{label}: the conversion said {err!r}")
        rc, _, err = home.run([QUARRYCTL, "monitor", "delete", "monitor-designers-0", "--yes",
                                "--json"])
        expect(rc == 0, f"{label}: delete failed: {err[-200:]!r}")
        os.rename(home.path("Monitors/monitor-store.sqlite"), home.path("moved-aside.sqlite"))
        rc, out, err = home.run([QUARRYCTL, "monitor", "list", "--json"])
        names = [m.get("name") for m in json_of(label, out).get("monitors", [])]
        expect("Designers 0" not in names, f"{label}: the deleted monitor came back: {names}")
        expect(b"monitor-store.json.imported" in err and b"not read again" in err,
               f"{label}: the command did not say what it found: {err!r}")
    finally:
        home.close()


def main():
    for needed in (QUARRYCTL, APP):
        if not os.access(needed, os.X_OK):
            print(f"hostile files: missing {needed} (build it first)", file=sys.stderr)
            return 1
    display = Display()
    try:
        for damage in DATABASE_DAMAGES:
            print(f"monitor store database: {damage}")
            store_case(damage, display)
        for damage in DAMAGES:
            print(f"monitor store exchange file: {damage}")
            exchange_case(damage, display)
    finally:
        display.close()
    for damage in ("truncated", "empty", "invalid UTF-8"):
        print(f"exchange file beside the database: {damage}")
        kept_exchange_case(damage)
    print("a conversion killed midway")
    conversion_killed_case()
    for kind in ("another store's", "a restored backup's database's"):
        print(f"a log that is not the database's: {kind}")
        foreign_log_case(kind)
    print("a file where the store's folder should be")
    folder_is_a_file_case()
    print("a full disk")
    full_disk_case()
    print("the database moved aside after the conversion")
    moved_aside_case()
    for relative, good, key, defaults in SETTINGS:
        for damage in DAMAGES:
            print(f"{relative}: {damage}")
            settings_case(relative, good, key, defaults, damage)
    if failures:
        print(f"hostile files: {len(failures)} failures", file=sys.stderr)
        return 1
    print("hostile files: every program survived every damaged file")
    return 0


if __name__ == "__main__":
    sys.exit(main())
