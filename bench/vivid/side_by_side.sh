#!/usr/bin/env bash
# Runs inside the VM (scripts/test-vivid.sh with BRIGHTOWL_VIVID_GUEST=bench/vivid/side_by_side.sh):
# ustreamer and the program in turn on the same vivid camera, YUYV at 30 frames a second, ten
# viewers each, at quality 80 (ustreamer's default). Prints each program's CPU per delivered picture
# and the ratio to ustreamer's; the emulated CPU inflates both alike.
# Usage: side_by_side.sh BUILD RESULTS
set -uo pipefail
build=$1
results=$2
echo 1 >"$results/status"
serve=$build/tests/vivid/vivid_serve
device=/dev/video0
failures=0
quality=80
viewers=10
seconds=${BRIGHTOWL_SIDE_SECONDS:-20}
counter=$(dirname "$0")/count_parts.py
export QT_QPA_PLATFORM=offscreen
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
# shellcheck source=scripts/vivid/common.sh
source "$(dirname "$0")/../../scripts/vivid/common.sh"

ticks=$(getconf CLK_TCK)
# CPU seconds the process has used so far (user and system, every thread).
cpu_of() {
    awk -v t="$ticks" '{ print ($14 + $15) / t }' "/proc/$1/stat"
}
wait_port() {
    local started=$SECONDS
    until timeout 2 bash -c "exec 3<>/dev/tcp/127.0.0.1/$1" 2>/dev/null; do
        [ $((SECONDS - started)) -gt 60 ] && return 1
        sleep 0.5
    done
}
# Measures the process while the viewers watch: prints "cpu pictures ms-per-picture".
measure() {
    local pid=$1 url=$2 before after counted
    sleep 3 # the camera and encoder settle
    before=$(cpu_of "$pid")
    counted=$(timeout $((seconds + 60)) python3 "$counter" "$url" "$viewers" "$seconds")
    after=$(cpu_of "$pid")
    local pictures=${counted#pictures }
    pictures=${pictures%% *}
    # The CPU is read around the counter's whole run, which settles for a second before it counts.
    awk -v b="$before" -v a="$after" -v p="$pictures" -v s="$seconds" -v v="$viewers" 'BEGIN {
        cpu = (a - b) * s / (s + 1)
        printf "%.2f %d %.3f %.1f\n", cpu, p, (p > 0 ? 1000 * cpu / p : 0), p / s / v }'
}
# Prints a program's figures and keeps its CPU per picture; a run that delivered nothing fails.
report() {
    local name=$1 key=$2 cpu pictures ms per
    read -r cpu pictures ms per <<<"$3"
    if [ -z "$pictures" ] || [ "$pictures" = 0 ]; then
        fail "$name delivered no pictures"
        return
    fi
    figure[$key]=$ms
    echo "SIDE $name: $cpu s CPU, $pictures pictures to $viewers viewers ($per per viewer per s), $ms ms CPU per picture"
}

declare -A figure
for size in 640x480 1280x720; do
    width=${size%x*}
    height=${size#*x}
    set_format "width=$width,height=$height,pixelformat=YUYV" >/dev/null || fail "cannot set $size"
    timeout 30 v4l2-ctl -d "$device" --set-parm=30 >/dev/null

    log=$(mktemp)
    ustreamer --device="$device" --format=YUYV --resolution="$size" --desired-fps=30 --quality="$quality" \
        --host=127.0.0.1 --port=8091 --encoder=CPU >"$log" 2>&1 &
    pid=$!
    if wait_port 8091; then
        report "$size ustreamer" "ustreamer $size" "$(measure "$pid" http://127.0.0.1:8091/stream)"
    else
        fail "ustreamer did not serve at $size"
        tail -5 "$log"
    fi
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null

    for mode in classic live; do
        args=()
        [ "$mode" = live ] && args=(--live)
        if BRIGHTOWL_VIVID_PREVIEW=off start_program 8092 "${args[@]}"; then
            report "$size brightowl $mode" "$mode $size" "$(measure "$program_pid" http://127.0.0.1:8092/video)"
        else
            fail "the program ($mode) did not serve at $size"
        fi
        stop_program
    done
    for mode in classic live; do
        if [ -n "${figure[ustreamer $size]:-}" ] && [ -n "${figure[$mode $size]:-}" ]; then
            awk -v b="${figure[$mode $size]}" -v u="${figure[ustreamer $size]}" -v s="$size" -v m="$mode" \
                'BEGIN { if (u > 0) printf "RATIO %s brightowl %s / ustreamer, CPU per delivered picture: %.2f\n", s, m, b / u }'
        fi
    done
done
echo "$failures" >"$results/status"
echo "side by side: $failures failure(s)"
