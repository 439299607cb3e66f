#!/usr/bin/env bash
# Runs the display link against a real kernel's vblank in a small VM.
#
# Debian 12's and 13's kernels give their virtual displays no vblank; sid's
# 7.x kernel does (bochs-drm, a kernel timer at the mode's rate). Its image
# and modules are fetched once from sid with `apt-get download` under an apt
# configuration of our own (nothing is installed, the host's apt is left
# alone) and unpacked with `dpkg-deb -x`. An initramfs holds busybox, the
# bochs module with its dependencies, the test program and the shared
# libraries it needs; qemu boots it with `-vga std` under software emulation,
# and the program's lines come back on the serial console.
#
#   run-vblank-vm.sh --program PATH [--work DIR] [--seconds N]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
program=""
work="$root/build/vblank-vm"
seconds=60
while [ $# -gt 0 ]; do
  case "$1" in
    --program) program=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    *) echo "run-vblank-vm: unknown argument $1" >&2; exit 2 ;;
  esac
done
[ -x "$program" ] || { echo "run-vblank-vm: no test program at '$program'" >&2; exit 2; }
program=$(cd "$(dirname "$program")" && pwd)/$(basename "$program")
mkdir -p "$work"
work=$(cd "$work" && pwd)

"$root/scripts/install-deps.sh"
modinfo_bin=$(command -v modinfo || echo /sbin/modinfo)

# --- sid's kernel, through an apt of our own ---------------------------------------
kernel="$work/kernel"
if [ ! -f "$kernel/unpacked" ]; then
  rm -rf "$kernel"
  apt_dir="$work/apt"
  mkdir -p "$apt_dir"/{lists/partial,cache/archives/partial,state,parts,empty} "$kernel/deb"
  : >"$apt_dir/state/status"
  echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian sid main" \
    >"$apt_dir/sources.list"
  cat >"$apt_dir/apt.conf" <<CONF
Dir::Etc::SourceList "$apt_dir/sources.list";
Dir::Etc::SourceParts "$apt_dir/empty";
Dir::Etc::Parts "$apt_dir/parts";
Dir::Etc::PreferencesParts "$apt_dir/empty";
Dir::State "$apt_dir/state";
Dir::State::Lists "$apt_dir/lists";
Dir::State::status "$apt_dir/state/status";
Dir::Cache "$apt_dir/cache";
Acquire::Check-Valid-Until "false";
Acquire::Languages "none";
APT::Sandbox::User "root";
CONF
  export APT_CONFIG="$apt_dir/apt.conf"
  # The archive moves on: a kernel that cannot be had skips the test in one
  # line (CTest's skip code) instead of failing it.
  skip() { echo "run-vblank-vm: skipped: $1" >&2; rm -rf "$kernel"; exit 77; }
  apt-get update -qq || skip "sid's package lists cannot be fetched"
  image=$(apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-[0-9]/ { print $2; exit }' || true)
  [ -n "$image" ] || skip "sid has no linux-image-amd64"
  flavour=${image#linux-image-}
  echo "run-vblank-vm: fetching sid's $flavour"
  # linux-image-V-amd64 -> linux-binary-V-amd64 (the vmlinuz) and
  # linux-modules-V-amd64 in sid; one package in the releases before.
  (cd "$kernel/deb" && { apt-get download -q "linux-binary-$flavour" "linux-modules-$flavour" >/dev/null 2>&1 ||
    apt-get download -q "$image" >/dev/null; }) || skip "sid's $image cannot be fetched"
  for deb in "$kernel"/deb/*.deb; do dpkg-deb -x "$deb" "$kernel/root"; done
  rm -rf "$kernel/deb"
  unset APT_CONFIG
  touch "$kernel/unpacked"
fi
# sid keeps the image beside the modules; older kernels under /boot.
shopt -s nullglob
images=("$kernel"/root/usr/lib/modules/*/vmlinuz "$kernel"/root/boot/vmlinuz-*)
moddirs=("$kernel"/root/usr/lib/modules/* "$kernel"/root/lib/modules/*)
shopt -u nullglob
[ ${#images[@]} -gt 0 ] && [ ${#moddirs[@]} -gt 0 ] || { echo "run-vblank-vm: no kernel under $kernel" >&2; exit 1; }
vmlinuz=${images[0]}
moddir=${moddirs[0]}
version=${moddir##*/}

# --- The initramfs ------------------------------------------------------------------
stage="$work/initramfs"
rm -rf "$stage"
mkdir -p "$stage"/{bin,dev,proc,sys,run,tmp,lib/modules}
cp "$(command -v busybox || echo /bin/busybox)" "$stage/bin/busybox"

declare -A loaded=()
order=()
add_module() {
  local name=$1 file dep
  [ -n "${loaded[$name]:-}" ] && return 0
  loaded[$name]=1
  file=$(find "$moddir" \( -name "$name.ko" -o -name "$name.ko.xz" -o -name "$name.ko.zst" -o -name "$name.ko.gz" \) | head -n 1)
  [ -z "$file" ] && return 0
  for dep in $("$modinfo_bin" -F depends "$file" | tr ',' ' '); do add_module "$dep"; done
  case "$file" in
    *.xz) xz -dc "$file" >"$stage/lib/modules/$name.ko" ;;
    *.zst) zstd -qdc "$file" >"$stage/lib/modules/$name.ko" ;;
    *.gz) gzip -dc "$file" >"$stage/lib/modules/$name.ko" ;;
    *) cp "$file" "$stage/lib/modules/$name.ko" ;;
  esac
  order+=("$name")
}
add_module bochs
printf '%s\n' "${order[@]}" >"$stage/lib/modules/order"

cp "$program" "$stage/rovelin-vm-vblank"
for lib in $(ldd "$program" | awk '/=> \// { print $3 } /^\s*\/lib/ { print $1 }'); do
  mkdir -p "$stage$(dirname "$lib")"
  cp -L "$lib" "$stage$lib"
done
mkdir -p "$stage/lib64"
cp -L /lib64/ld-linux-x86-64.so.2 "$stage/lib64/"

cat >"$stage/init" <<INIT
#!/bin/busybox sh
/bin/busybox mount -t proc proc /proc
/bin/busybox mount -t sysfs sysfs /sys
/bin/busybox mount -t devtmpfs devtmpfs /dev
/bin/busybox mount -t tmpfs tmpfs /run
/bin/busybox mount -t tmpfs tmpfs /tmp
/bin/busybox chmod 1777 /tmp
/bin/busybox --install -s /bin
export PATH=/bin
for m in \$(cat /lib/modules/order); do
  insmod "/lib/modules/\$m.ko" || echo "ROVELIN-VM: cannot load \$m"
done
n=0
while [ \$n -lt 50 ] && [ ! -e /dev/dri/card0 ]; do sleep 0.1; n=\$((n + 1)); done
echo "ROVELIN-VM-BOOTED \$(cut -d' ' -f1 /proc/uptime) s"
ls -l /dev/dri
/rovelin-vm-vblank run $seconds
echo "ROVELIN-VM-EXIT \$?"
poweroff -f
INIT
chmod +x "$stage/init"
(cd "$stage" && find . | cpio -o -H newc --quiet | gzip -1 >"$work/initramfs.gz")

# --- Boot -----------------------------------------------------------------------------
log="$work/serial.log"
echo "run-vblank-vm: booting $version with -vga std"
timeout $((seconds * 2 + 300)) qemu-system-x86_64 \
  -machine pc -accel tcg -cpu max -smp ${ROVELIN_VM_SMP:-2} -m 1024 \
  -nodefaults -no-user-config -vga std -display none -no-reboot \
  -chardev stdio,id=console,signal=off -serial chardev:console \
  -kernel "$vmlinuz" -initrd "$work/initramfs.gz" \
  -append "console=ttyS0 quiet loglevel=3 panic=-1" </dev/null 2>&1 | sed -u 's/\r$//' | tee "$log"

grep -q '^ROVELIN-VM-RESULT: PASS' "$log" && exit 0
echo "run-vblank-vm: FAILED (serial log: $log)" >&2
exit 1
