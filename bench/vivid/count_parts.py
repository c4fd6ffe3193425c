#!/usr/bin/env python3
"""Opens N viewers of a multipart JPEG stream and counts the pictures each receives.

Usage: count_parts.py URL VIEWERS SECONDS
Connects every viewer, lets them settle for one second, then counts for SECONDS and prints one line:
"pictures TOTAL seconds ELAPSED". A picture is a JPEG (SOI to EOI) that differs from the one the same
viewer received before it: a server that sends the same picture again delivers nothing new (vivid's
overlay counts frames, so every new frame differs).
"""
import hashlib
import selectors
import socket
import sys
import time
import urllib.parse

SOI, EOI = b"\xff\xd8", b"\xff\xd9"


def new_pictures(viewer: dict, data: bytes) -> int:
    """Adds data to the viewer's bytes and counts the whole pictures in them unlike the one before."""
    buf = viewer["buf"] + data
    found = 0
    while True:
        start = buf.find(SOI)
        if start < 0:
            buf = buf[-1:]
            break
        end = buf.find(EOI, start + 2)
        if end < 0:
            buf = buf[start:]
            break
        digest = hashlib.blake2b(buf[start:end + 2], digest_size=16).digest()
        if digest != viewer["last"]:
            found += 1
            viewer["last"] = digest
        buf = buf[end + 2:]
    viewer["buf"] = buf
    return found


def main() -> int:
    url, viewers, seconds = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
    parsed = urllib.parse.urlsplit(url)
    path = parsed.path + ("?" + parsed.query if parsed.query else "")
    selector = selectors.DefaultSelector()
    viewers_state = {}
    for _ in range(viewers):
        sock = socket.create_connection((parsed.hostname, parsed.port), timeout=10)
        sock.sendall(f"GET {path} HTTP/1.1\r\nHost: {parsed.hostname}\r\n\r\n".encode())
        sock.setblocking(False)
        selector.register(sock, selectors.EVENT_READ)
        viewers_state[sock] = {"buf": b"", "last": b""}
    counting = False
    total = 0
    settle_end = time.monotonic() + 1.0
    end = settle_end + seconds
    while True:
        now = time.monotonic()
        if not counting and now >= settle_end:
            counting, total = True, 0
        if now >= end:
            break
        for key, _ in selector.select(timeout=0.2):
            sock = key.fileobj
            try:
                data = sock.recv(1 << 20)
            except BlockingIOError:
                continue
            if not data:
                selector.unregister(sock)
                continue
            total += new_pictures(viewers_state[sock], data)
    print(f"pictures {total} seconds {seconds:.1f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
