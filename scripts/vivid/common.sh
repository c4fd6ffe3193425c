# Sourced by the scripts that run inside the VM (scripts/vivid/guest.sh, bench/vivid/side_by_side.sh):
# reporting, vivid's format, and the program started in a home of its own. The sourcing script sets
# check, serve, device and failures.

pass() { echo "PASS $*"; }
fail() {
    echo "FAIL $*"
    failures=$((failures + 1))
}
# Runs a vivid_check command, adding its failures to the count.
run_check() {
    local started=$SECONDS
    timeout 600 "$check" "$@"
    local status=$?
    [ "$status" -eq 124 ] && echo "FAIL vivid_check $1 timed out"
    failures=$((failures + status))
    echo "(vivid_check $1 took $((SECONDS - started)) s)"
}
set_format() {
    timeout 30 v4l2-ctl -d "$device" --set-fmt-video="$1" &&
        timeout 30 v4l2-ctl -d "$device" --get-fmt-video | grep -E 'Pixel Format|Bytes per Line'
}
# A settings value: four bytes, least significant first.
word() {
    printf '%b' "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($2 & 255)) $(($2 >> 8 & 255)) $(($2 >> 16 & 255)) $(($2 >> 24)))" >"$1"
}

program_pid=""
# Starts the program in a home of its own with driver 0, no first-run wizard and the given port
# (then the program's own options, and JPEG quality in $quality, 90 unless set); waits until it serves.
start_program() {
    port=$1
    shift
    scratch=$(mktemp -d)
    key="$scratch/config/Quillmoor/Brightowl/Version 1.2"
    mkdir -p "$key" "$scratch/home" "$scratch/run" "$scratch/work"
    chmod 700 "$scratch/run"
    word "$key/frun" 0
    word "$key/driver" 0
    word "$key/portnum" "$port"
    word "$key/compression" "${quality:-90}"
    program_err=$scratch/stderr.txt
    (cd "$scratch/work" && exec env HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" \
        XDG_RUNTIME_DIR="$scratch/run" "$serve" "$@" >"$scratch/stdout.txt" 2>"$program_err") &
    program_pid=$!
    local started=$SECONDS
    while ! grep -q '^serving' "$scratch/stdout.txt" 2>/dev/null; do
        if ! kill -0 "$program_pid" 2>/dev/null || [ $((SECONDS - started)) -gt 90 ]; then
            cat "$program_err"
            return 1
        fi
        sleep 0.5
    done
    echo "(the program served after $((SECONDS - started)) s)"
}
stop_program() {
    if [ -n "$program_pid" ]; then
        kill "$program_pid" 2>/dev/null
        wait "$program_pid" 2>/dev/null
    fi
    program_pid=""
}
