#!/usr/bin/env bash
# Runs the program and its capture path against the kernel's own virtual camera driver (vivid):
# boots a Debian kernel in qemu with this machine's / shared read-only, loads vivid there and runs
# scripts/vivid/guest.sh inside, which writes its results to a read-write share.
# Usage: scripts/test-vivid.sh [build folder]   (default build/ci, or $BRIGHTOWL_BUILD)
# BRIGHTOWL_VIVID_GUEST names another script to run inside (bench/vivid/side_by_side.sh).
# The kernel package is downloaded once into build/vivid-cache; it is never installed on this machine.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/deps.sh
source scripts/deps.sh
# A machine that cannot install them is told below which one is missing.
# shellcheck disable=SC2086
install_packages $BRIGHTOWL_VIVID_PACKAGES || true

start=$(date +%s)
build=$(realpath "${1:-${BRIGHTOWL_BUILD:-build/ci}}")
repo=$PWD
fail() {
    echo "test-vivid: $*" >&2
    exit 1
}
for tool in tests/vivid/vivid_check tests/vivid/vivid_serve; do
    [ -x "$build/$tool" ] || fail "$build/$tool is missing; build the project first"
done
if ! command -v qemu-system-x86_64 >/dev/null; then
    echo "test-vivid: skipped, qemu-system-x86_64 cannot be installed here"
    exit 0
fi
for command in busybox v4l2-ctl depmod cpio xz; do
    command -v "$command" >/dev/null || [ -x "/bin/$command" ] || fail "$command is missing"
done

# The kernel the distribution's metapackage points at, unpacked with its module order.
cache=$repo/build/vivid-cache
mkdir -p "$cache"
package=$(apt-cache depends linux-image-amd64 | sed -n 's/^ *Depends: \(linux-image-[0-9].*\)$/\1/p' | head -n1)
[ -n "$package" ] || fail "cannot tell which kernel linux-image-amd64 depends on"
release=${package#linux-image-}
tree=$cache/$release
if [ ! -f "$tree/vmlinux" ]; then
    rm -rf "$tree"
    rm -f "$cache/$package"_*.deb
    # apt warns that it downloads as root into a folder its own user cannot write; that is expected.
    (cd "$cache" && timeout 600 apt-get download "$package" 2>&1 | grep -v '^W: Download is performed unsandboxed') || true
    deb=("$cache/$package"_*.deb)
    [ -f "${deb[0]}" ] || fail "could not download $package"
    dpkg -x "${deb[0]}" "$tree.unpacked"
    depmod -b "$tree.unpacked" "$release"
    # The uncompressed kernel boots much faster under emulation than the self-extracting one.
    bash scripts/vivid/extract-vmlinux.sh "$tree.unpacked/boot/vmlinuz-$release" >"$tree.unpacked/vmlinux"
    mv "$tree.unpacked" "$tree"
    rm -f "${deb[@]}"
fi
modules=$tree/lib/modules/$release

# Prints the module files that load 'name', dependencies first, each once.
declare -A listed=()
module_order() {
    local name=$1 line path dep deps
    line=$(grep -E "(^|/)$name\.ko(\.[a-z]+)?:" "$modules/modules.dep") || fail "no module $name in $release"
    path=${line%%:*}
    read -r -a deps <<<"${line#*:}"
    for ((i = ${#deps[@]} - 1; i >= 0; i--)); do
        dep=${deps[i]}
        if [ -z "${listed[$dep]:-}" ]; then
            listed[$dep]=1
            echo "$dep"
        fi
    done
    if [ -z "${listed[$path]:-}" ]; then
        listed[$path]=1
        echo "$path"
    fi
}
share_modules=$(for m in virtio_pci 9pnet_virtio 9p; do module_order "$m"; done)
vivid_modules=$(module_order vivid)

# A small initramfs: static busybox, the modules that mount the shares, and the init script.
work=$(mktemp -d)
results=$build/vivid-results
rm -rf "$results"
mkdir -p "$results"
qemu_pid=""
cleanup() {
    if [ -n "$qemu_pid" ]; then kill "$qemu_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
root=$work/root
mkdir -p "$root"/{bin,dev,proc,sys,host,modules}
cp /bin/busybox "$root/bin/busybox"
for m in $share_modules; do
    cp "$modules/$m" "$root/modules/"
done
{
    echo "SHARE_MODULES=\"$(for m in $share_modules; do basename "$m"; done | tr '\n' ' ')\""
    echo "VIVID_MODULES=\"$(for m in $vivid_modules; do echo "$modules/$m"; done | tr '\n' ' ')\""
    echo "RESULTS=\"$results\""
    echo "GUEST=\"$repo/${BRIGHTOWL_VIVID_GUEST:-scripts/vivid/guest.sh}\""
    echo "BUILD=\"$build\""
    echo "REPO=\"$repo\""
} >"$root/config"
cp scripts/vivid/init "$root/init"
chmod +x "$root/init"
(cd "$root" && find . | cpio -o -H newc --quiet | gzip -1) >"$work/initramfs.gz"

# Runs the VM with the given accelerator options under a time-out; the console goes to a file.
run_vm() {
    local limit=$1 mode=$2 console=$3
    shift 3
    timeout --foreground -k 10 "$limit" qemu-system-x86_64 "$@" -m 2048 -smp 2 -nographic -no-reboot -nic none \
        -kernel "$tree/vmlinux" -initrd "$work/initramfs.gz" \
        -append "console=ttyS0 quiet panic=-1 brightowl.mode=$mode" \
        -virtfs local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap \
        -virtfs local,path="$results",mount_tag=results,security_model=none \
        >"$console" 2>&1 </dev/null
}

# This machine's KVM may be a nested hypervisor that cannot run a stock kernel: a short probe boot
# decides, and software emulation is the fallback.
accel=(-accel tcg -cpu max)
if [ -w /dev/kvm ] && run_vm 15 probe "$results/probe-console.txt" -accel kvm -cpu host &&
    grep -q 'brightowl-vivid: probe ok' "$results/probe-console.txt"; then
    accel=(-accel kvm -cpu host)
fi
echo "test-vivid: running the checks in qemu (${accel[*]})"
status=0
run_vm "${BRIGHTOWL_VIVID_TIMEOUT:-900}" run "$results/console.txt" "${accel[@]}" || status=$?
if ! grep -q 'brightowl-vivid: booted' "$results/console.txt"; then
    tail -5 "$results/console.txt" >&2 || true
    echo "test-vivid: skipped, qemu cannot boot a kernel on this machine"
    exit 0
fi
[ -f "$results/log.txt" ] && cat "$results/log.txt"
elapsed=$(($(date +%s) - start))
if [ "$status" -ne 0 ] || [ ! -f "$results/status" ]; then
    tail -30 "$results/console.txt" >&2 || true
    fail "the VM ended without results (qemu status $status) after ${elapsed} s"
fi
if [ "$(cat "$results/status")" != 0 ]; then
    grep '^FAIL' "$results/log.txt" >&2 || true
    fail "$(grep -c '^FAIL' "$results/log.txt") check(s) failed on vivid (${elapsed} s)"
fi
echo "test-vivid: every check passed on vivid in ${elapsed} s"
