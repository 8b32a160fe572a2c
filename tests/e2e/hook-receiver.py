#!/usr/bin/env python3
"""A webhook receiver on 127.0.0.1 for the app's road: each POST is written to FOLDER as
post-N.json (its path on the first line, then its body) and answered 200; the port it listens
on goes to PORT_FILE once it accepts connections.

Usage: hook-receiver.py FOLDER PORT_FILE
"""
import http.server
import os
import sys

folder, port_file = sys.argv[1], sys.argv[2]


class Hook(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        count = len(os.listdir(folder))
        with open(os.path.join(folder, "post-%d.json" % count), "wb") as out:
            out.write(self.path.encode() + b"\n" + body)
        self.send_response(200)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(("127.0.0.1", 0), Hook)
with open(port_file + ".tmp", "w") as out:
    out.write(str(server.server_address[1]))
os.rename(port_file + ".tmp", port_file)
server.serve_forever()
