#!/usr/bin/env python3
"""Reads one e-mail as a mail program would, with Python's own email package, and prints what it
found as JSON: the decoded headers, each leaf part's type, charset and decoded text, and the
raw message's line facts (every line ends in CRLF, the longest line)."""

import email
import email.policy
import json
import sys


def main() -> None:
    raw = open(sys.argv[1], "rb").read()
    lines = raw.split(b"\r\n")
    message = email.message_from_bytes(raw, policy=email.policy.default)
    parts = []
    for part in message.walk():
        if part.is_multipart():
            continue
        parts.append({
            "type": part.get_content_type(),
            "charset": part.get_content_charset(),
            "encoding": part.get("Content-Transfer-Encoding"),
            "text": part.get_content().replace("\r\n", "\n"),
        })
    out = {
        "type": message.get_content_type(),
        "defects": [type(d).__name__ for d in message.defects],
        "headers": {name: str(value) for name, value in message.items()},
        "rawHeaders": {name: value for name, value in
                       email.message_from_bytes(raw, policy=email.policy.compat32).items()},
        "headerCount": {name: len(message.get_all(name) or []) for name in message.keys()},
        "parts": parts,
        "bareLineFeed": any(b"\n" in line for line in lines),
        "bareCarriageReturn": any(b"\r" in line for line in lines),
        "longestLine": max(len(line) for line in lines),
    }
    json.dump(out, sys.stdout)


if __name__ == "__main__":
    main()
