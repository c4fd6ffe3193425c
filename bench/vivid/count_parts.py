#!/usr/bin/env python3
"""Opens N viewers of a multipart JPEG stream and counts the pictures each receives.

Usage: count_parts.py URL VIEWERS SECONDS
Connects every viewer, lets them settle for one second, then counts for SECONDS and prints one line:
"pictures TOTAL seconds ELAPSED". A picture is a part whose head says Content-Type: image/jpeg,
which is how both the program and ustreamer mark them.
"""
import re
import selectors
import socket
import sys
import time
import urllib.parse

MARK = re.compile(rb"\r\ncontent-type:\s*image/jpeg", re.IGNORECASE)


def main() -> int:
    url, viewers, seconds = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
    parsed = urllib.parse.urlsplit(url)
    path = parsed.path + ("?" + parsed.query if parsed.query else "")
    selector = selectors.DefaultSelector()
    tails = {}
    for _ in range(viewers):
        sock = socket.create_connection((parsed.hostname, parsed.port), timeout=10)
        sock.sendall(f"GET {path} HTTP/1.1\r\nHost: {parsed.hostname}\r\n\r\n".encode())
        sock.setblocking(False)
        selector.register(sock, selectors.EVENT_READ)
        tails[sock] = b""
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
            # The mark may straddle two reads: keep the last bytes for the next.
            chunk = tails[sock] + data
            found = len(MARK.findall(chunk))
            tails[sock] = chunk[-40:]
            found -= len(MARK.findall(tails[sock]))
            total += found
    print(f"pictures {total} seconds {seconds:.1f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
