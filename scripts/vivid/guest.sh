#!/usr/bin/env bash
# Runs inside the VM, chrooted into the host's files, with vivid loaded: checks the capture path
# and the program against it. Every check prints a PASS or FAIL line; results/status gets the count
# of failures.
# Usage: guest.sh BUILD RESULTS
set -uo pipefail
build=$1
results=$2
echo 1 >"$results/status"
check=$build/tests/vivid/vivid_check
serve=$build/tests/vivid/vivid_serve
device=/dev/video0
failures=0
export QT_QPA_PLATFORM=offscreen
export PATH=/usr/sbin:/usr/bin:/sbin:/bin

# shellcheck source=scripts/vivid/common.sh
source "$(dirname "$0")/common.sh"

# The program serves vivid's picture in the given format (and v4l2-ctl's extra settings).
program_picture() {
    local fourcc=$1 extra=${2:-}
    set_format "width=640,height=480,pixelformat=$fourcc$extra" || {
        fail "v4l2-ctl cannot set $fourcc$extra"
        return
    }
    if start_program 8080; then
        timeout 120 "$check" http 8080 /video "$fourcc" || failures=$((failures + 1))
    else
        fail "the program did not serve with $fourcc$extra"
    fi
    stop_program
}

timeout 30 v4l2-ctl --list-devices
if [ -e "$device" ]; then pass "vivid's capture node is there"; else fail "no $device"; fi
uname -r

# Controls through the driver's own control interface.
run_check controls "$device"

# Every format the format dialog offers at 640x480, through the capture device, plain and with
# padded rows.
run_check capture-all "$device"
run_check capture-all "$device" 64

# The program itself, serving /video.
program_picture YUYV
program_picture YUYV ",bytesperline=1344"
program_picture GREY

# Unplug: vivid's Disconnect control takes the node away under the running program. vivid registers
# it again once its last user lets go, as a camera plugged back in: the program must let go of the
# lost node and take the camera up again by itself.
set_format width=640,height=480,pixelformat=YUYV
if start_program 8080; then
    timeout 120 "$check" http 8080 /video YUYV || failures=$((failures + 1))
    before=$(wc -l <"$program_err")
    timeout 30 v4l2-ctl -d "$device" -c disconnect=1 && echo "(vivid disconnected)"
    unplugged=$SECONDS
    while [ $((SECONDS - unplugged)) -lt 5 ] && ! grep -q 'is back' "$program_err"; do
        sleep 0.2
    done
    back_after=$((SECONDS - unplugged))
    sleep 1
    if kill -0 "$program_pid" 2>/dev/null; then
        pass "the program runs on after the unplug"
    else
        fail "the program ended at the unplug"
    fi
    timeout 60 "$check" answers 8080 /video || failures=$((failures + 1))
    sleep 1
    lines=$(tail -n "+$((before + 1))" "$program_err" | grep -vc 'is back' || true)
    if [ "$lines" -eq 1 ]; then
        pass "one stderr line for the unplug: $(tail -n "+$((before + 1))" "$program_err" | grep -v 'is back')"
    else
        fail "$lines stderr lines for the unplug:"
        tail -n "+$((before + 1))" "$program_err"
    fi
    # Plugged in again: the program finds the camera by itself, in its format, and serves it.
    if grep -q 'is back' "$program_err"; then
        pass "vivid taken up again by itself within ${back_after} s: $(grep 'is back' "$program_err" | tail -n1)"
        timeout 60 "$check" fresh 8080 /video YUYV || failures=$((failures + 1))
    else
        fail "the program did not take vivid up again within 5 s of the unplug"
        tail -n 3 "$program_err"
    fi
    stop_program
else
    fail "the program did not serve before the unplug"
fi

echo "$failures" >"$results/status"
echo "guest checks: $failures failure(s)"
