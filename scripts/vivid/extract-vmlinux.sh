#!/usr/bin/env bash
# Writes the uncompressed kernel held in a bzImage to stdout (the xz-compressed kernels Debian ships).
set -euo pipefail
image=$1
# The xz stream's magic bytes: FD 37 7A 58 5A 00.
offset=$(LC_ALL=C grep -abo -P '\xfd7zXZ\x00' "$image" | head -n1 | cut -d: -f1)
[ -n "$offset" ] || { echo "extract-vmlinux: no xz stream in $image" >&2; exit 1; }
tail -c +"$((offset + 1))" "$image" | xz -dc 2>/dev/null || true
