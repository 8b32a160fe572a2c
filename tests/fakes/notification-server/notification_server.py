#!/usr/bin/python3
"""A desktop's notification server on the session bus DBUS_SESSION_BUS_ADDRESS names, and on
request the app's notice relay: it writes every call it takes as one JSON line to --log, each
argument with its D-Bus type, and prints "ready" once its names are owned.

usage: notification_server.py --log FILE [--capabilities a,b] [--refuse NAME:MESSAGE]
                              [--relay ANSWER] [--hang] [--no-server]
"""
import argparse
import json
import signal
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

SERVER = "org.freedesktop.Notifications"
SERVER_PATH = "/org/freedesktop/Notifications"
RELAY = "com.quarry.Quarry.Notices"
RELAY_PATH = "/com/quarry/Quarry/Notices"


def typed(value):
    """A received value as [signature, plain value]."""
    if isinstance(value, dbus.Dictionary):
        return ["a{sv}", {str(k): typed(v) for k, v in value.items()}]
    if isinstance(value, dbus.Array):
        return ["a" + value.signature, [str(item) for item in value]]
    for kind, code in ((dbus.String, "s"), (dbus.Byte, "y"), (dbus.UInt32, "u"),
                       (dbus.Int32, "i"), (dbus.Boolean, "b")):
        if isinstance(value, kind):
            return [code, str(value) if code == "s" else int(value)]
    return ["?", repr(value)]


class Recorder:
    def __init__(self, path):
        self.path = path

    def __call__(self, method, *args):
        with open(self.path, "a", encoding="utf-8") as out:
            out.write(json.dumps({"method": method, "args": [typed(a) for a in args]}) + "\n")


class Refused(dbus.DBusException):
    def __init__(self, name, message):
        super().__init__(message, name=name)


class Server(dbus.service.Object):
    def __init__(self, bus, record, capabilities, refuse, hang):
        super().__init__(bus, SERVER_PATH)
        self.record = record
        self.capabilities = capabilities
        self.refuse = refuse
        self.hang = hang
        self.unanswered = []
        self.next_id = 0

    @dbus.service.method(SERVER, in_signature="", out_signature="as")
    def GetCapabilities(self):
        self.record("GetCapabilities")
        return dbus.Array(self.capabilities, signature="s")

    @dbus.service.method(SERVER, in_signature="susssasa{sv}i", out_signature="u",
                         async_callbacks=("answer", "fail"))
    def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout, answer, fail):
        self.record("Notify", app, replaces, icon, summary, body, actions, hints, timeout)
        if self.hang:
            # Never answered: the caller's own time limit has to end its wait.
            self.unanswered.append(answer)
            return
        if self.refuse:
            name, _, message = self.refuse.partition(":")
            fail(Refused(name, message))
            return
        self.next_id += 1
        answer(dbus.UInt32(self.next_id))


class Relay(dbus.service.Object):
    def __init__(self, bus, record, answer):
        super().__init__(bus, RELAY_PATH)
        self.record = record
        self.answer = answer

    @dbus.service.method(RELAY, in_signature="sssassss", out_signature="s")
    def Post(self, notice_id, title, body, actions, group, monitor_id, lead_id):
        self.record("Post", notice_id, title, body, actions, group, monitor_id, lead_id)
        return self.answer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    parser.add_argument("--capabilities", default="actions,body")
    parser.add_argument("--refuse")
    parser.add_argument("--relay")
    parser.add_argument("--hang", action="store_true")
    parser.add_argument("--no-server", action="store_true")
    options = parser.parse_args()

    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    record = Recorder(options.log)
    kept = []
    if not options.no_server:
        kept.append(dbus.service.BusName(SERVER, bus, do_not_queue=True))
        kept.append(Server(bus, record, [c for c in options.capabilities.split(",") if c],
                           options.refuse, options.hang))
    if options.relay is not None:
        kept.append(dbus.service.BusName(RELAY, bus, do_not_queue=True))
        kept.append(Relay(bus, record, options.relay))

    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    # The bus going away ends the server too.
    bus.add_signal_receiver(loop.quit, signal_name="Disconnected",
                            dbus_interface="org.freedesktop.DBus.Local")
    print("ready", flush=True)
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
