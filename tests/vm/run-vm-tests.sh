#!/usr/bin/env bash
# Runs the in-VM checks of the input backend against a real kernel.
#
# Debian's generic kernel package (linux-image-amd64's image, with the evdev,
# uinput and psmouse modules) is fetched once with `apt-get download` and
# unpacked with `dpkg-deb -x` under the work directory, never installed. An
# initramfs holds busybox, those modules, the statically linked test program
# and libinput's debug-events tool with its shared libraries; qemu boots it
# under software emulation, init runs the program, and its lines come back on
# the serial console. Exit status 0 when the program reports PASS.
#
#   run-vm-tests.sh --program PATH [--work DIR] [--filter TEXT] [--bench [EVENTS@HZ,...]] [--script FILE]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
program=""
work="$root/build/vm"
mode=test
arg=""
timeout_seconds=600
script=""

while [ $# -gt 0 ]; do
  case "$1" in
    --program) program=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --filter) arg=${2// /_}; shift 2 ;;
    --script) script=$2; mode=script; shift 2 ;;
    --bench)
      mode=bench
      if [ $# -gt 1 ] && [[ $2 =~ ^[0-9@,]+$ ]]; then arg=$2; shift; fi
      shift ;;
    *) echo "run-vm-tests: unknown argument $1" >&2; exit 2 ;;
  esac
done
[ -x "$program" ] || { echo "run-vm-tests: no test program at '$program'" >&2; exit 2; }
program=$(cd "$(dirname "$program")" && pwd)/$(basename "$program")
mkdir -p "$work"
work=$(cd "$work" && pwd)

"$root/scripts/install-deps.sh"

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
modinfo_bin=$(command -v modinfo || echo /sbin/modinfo)

# --- The kernel: the generic flavour that linux-image-amd64 points at --------
kernel="$work/kernel"
if [ ! -f "$kernel/unpacked" ]; then
  rm -rf "$kernel"
  mkdir -p "$kernel/deb"
  image_package() { apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-[0-9]/ { print $2; exit }'; }
  package=$(image_package)
  if [ -z "$package" ]; then
    as_root apt-get update -qq
    package=$(image_package)
  fi
  case "$package" in
    "") echo "run-vm-tests: cannot tell which kernel linux-image-amd64 stands for" >&2; exit 1 ;;
    *cloud*|*-rt-*) echo "run-vm-tests: $package is not the generic kernel" >&2; exit 1 ;;
  esac
  # Debian 14's image package holds neither the kernel nor its modules: they
  # come in linux-binary-VERSION and linux-modules-VERSION, which it depends on.
  parts() { echo "$package"; apt-cache depends "$package" 2>/dev/null | awk '/Depends: linux-(binary|modules)-[0-9]/ { print $2 }'; }
  echo "run-vm-tests: fetching" $(parts)
  fetch() { (cd "$kernel/deb" && apt-get -o APT::Sandbox::User=root download -q $(parts) >/dev/null); }
  # Package lists older than the archive name a file that is gone: refresh once.
  if ! fetch; then
    as_root apt-get update -qq
    package=$(image_package)
    fetch
  fi
  for deb in "$kernel"/deb/*.deb; do dpkg-deb -x "$deb" "$kernel/root"; done
  rm -rf "$kernel/deb"
  touch "$kernel/unpacked"
fi
# /boot/vmlinuz-VERSION (Debian 12 and 13), or /usr/lib/modules/VERSION/vmlinuz (14).
vmlinuz=$(ls "$kernel"/root/boot/vmlinuz-* "$kernel"/root/usr/lib/modules/*/vmlinuz 2>/dev/null | head -n 1 || true)
[ -n "$vmlinuz" ] || { echo "run-vm-tests: no kernel image in $package" >&2; exit 1; }
case "$vmlinuz" in
  */boot/vmlinuz-*) version=${vmlinuz##*/vmlinuz-} ;;
  *) version=$(basename "$(dirname "$vmlinuz")") ;;
esac
# Debian 12's kernel package keeps its modules in /lib, 13's in /usr/lib.
moddir=""
for dir in "$kernel/root/usr/lib/modules/$version" "$kernel/root/lib/modules/$version"; do
  [ -d "$dir" ] && { moddir=$dir; break; }
done
[ -n "$moddir" ] || { echo "run-vm-tests: no modules of $version in the kernel package (lib/modules, usr/lib/modules)" >&2; exit 1; }

# --- The initramfs ------------------------------------------------------------------
stage="$work/initramfs"
rm -rf "$stage"
mkdir -p "$stage"/{bin,dev,proc,sys,run,tmp,lib/modules}

busybox=$(command -v busybox || echo /bin/busybox)
cp "$busybox" "$stage/bin/busybox"

# Modules and what they depend on, dependencies first, decompressed.
declare -A loaded=()
order=()
add_module() {
  local name=$1 file dep
  [ -n "${loaded[$name]:-}" ] && return 0
  loaded[$name]=1
  file=$(find "$moddir" \( -name "$name.ko" -o -name "$name.ko.xz" -o -name "$name.ko.zst" -o -name "$name.ko.gz" \) | head -n 1)
  if [ -z "$file" ]; then
    # Built into the kernel, or absent: the test program finds out.
    return 0
  fi
  for dep in $("$modinfo_bin" -F depends "$file" | tr ',' ' '); do add_module "$dep"; done
  case "$file" in
    *.xz) xz -dc "$file" >"$stage/lib/modules/$name.ko" ;;
    *.zst) zstd -qdc "$file" >"$stage/lib/modules/$name.ko" ;;
    *.gz) gzip -dc "$file" >"$stage/lib/modules/$name.ko" ;;
    *) cp "$file" "$stage/lib/modules/$name.ko" ;;
  esac
  order+=("$name")
}
for m in evdev uinput psmouse; do add_module "$m"; done
printf '%s\n' "${order[@]}" >"$stage/lib/modules/order"

cp "$program" "$stage/rovelin-vm-check"
# --script FILE runs FILE in the VM instead of the checks (for looking around).
[ -n "$script" ] && cp "$script" "$stage/script.sh"

# libinput's own tool, as applications' input stack sees our clones.
copy_with_libraries() {
  local exe=$1 lib
  mkdir -p "$stage$(dirname "$exe")"
  cp "$exe" "$stage$exe"
  for lib in $(ldd "$exe" | awk '/=> \// { print $3 } /^\s*\/lib/ { print $1 }'); do
    mkdir -p "$stage$(dirname "$lib")"
    cp -L "$lib" "$stage$lib"
  done
}
debug_events=/usr/libexec/libinput/libinput-debug-events
if [ -x "$debug_events" ]; then
  copy_with_libraries "$debug_events"
  # The loader, where the binaries look for it.
  mkdir -p "$stage/lib64"
  cp -L /lib64/ld-linux-x86-64.so.2 "$stage/lib64/"
  mkdir -p "$stage/usr/share"
  cp -r /usr/share/libinput "$stage/usr/share/" 2>/dev/null || true
fi

cat >"$stage/init" <<'EOF'
#!/bin/busybox sh
/bin/busybox mount -t proc proc /proc
/bin/busybox mount -t sysfs sysfs /sys
/bin/busybox mount -t devtmpfs devtmpfs /dev
/bin/busybox mkdir -p /dev/pts
/bin/busybox mount -t devpts devpts /dev/pts
/bin/busybox mount -t tmpfs tmpfs /run
/bin/busybox mount -t tmpfs tmpfs /tmp
/bin/busybox --install -s /bin
export PATH=/bin
for m in $(cat /lib/modules/order); do
  insmod "/lib/modules/$m.ko" || echo "ROVELIN-VM: cannot load $m"
done
mode=test
arg=
for word in $(cat /proc/cmdline); do
  case "$word" in
    rovelin.mode=*) mode=${word#rovelin.mode=} ;;
    rovelin.arg=*) arg=${word#rovelin.arg=} ;;
  esac
done
# The PS/2 mouse is probed after psmouse loads: give it a moment.
n=0
while [ $n -lt 30 ] && ! grep -q 'PS/2' /proc/bus/input/devices 2>/dev/null; do sleep 0.1; n=$((n + 1)); done
echo "ROVELIN-VM-BOOTED $(cut -d' ' -f1 /proc/uptime) s"
if [ "$mode" = script ]; then sh /script.sh; else /rovelin-vm-check "$mode" $arg; fi
echo "ROVELIN-VM-EXIT $?"
poweroff -f
EOF
chmod +x "$stage/init"
(cd "$stage" && find . | cpio -o -H newc --quiet | gzip -1 >"$work/initramfs.gz")

# --- Boot -----------------------------------------------------------------------------
# The console comes back through a file that is followed line by line; when
# the program asks for input from the host ("ROVELIN-QMP ps2"), it is sent
# through qemu's monitor (QMP over a pair of fifos) to the emulated PS/2 mouse.
log="$work/serial-$mode.log"
raw="$work/serial-$mode.raw"
append="console=ttyS0 quiet loglevel=3 panic=-1 rovelin.mode=$mode"
[ -n "$arg" ] && append="$append rovelin.arg=$arg"
rm -f "$log" "$raw" "$work/qmp.in" "$work/qmp.out"
mkfifo "$work/qmp.in" "$work/qmp.out"
: >"$raw"
echo "run-vm-tests: booting $version ($mode)"
timeout "$timeout_seconds" qemu-system-x86_64 \
  -machine pc -accel tcg -cpu ${ROVELIN_VM_CPU:-max} -smp ${ROVELIN_VM_SMP:-1} -m 768 \
  -nodefaults -no-user-config -display none -no-reboot \
  -chardev stdio,id=console,signal=off -serial chardev:console \
  -chardev pipe,id=qmp,path="$work/qmp" -mon chardev=qmp,mode=control \
  -kernel "$vmlinuz" -initrd "$work/initramfs.gz" -append "$append" \
  </dev/null >"$raw" 2>&1 &
qemu=$!
# Read-write opens never block on a fifo, whether or not qemu came up.
exec {qmp_in}<>"$work/qmp.in" {qmp_out}<>"$work/qmp.out"

qmp() {
  local command reply
  for command in '{"execute":"qmp_capabilities"}' "$@"; do
    printf '%s\n' "$command" >&"$qmp_in"
    # Skip the greeting and any event until this command's answer.
    while IFS= read -r -t 10 reply <&"$qmp_out"; do
      case "$reply" in *'"return"'* | *'"error"'*) break ;; esac
    done
    case "$reply" in *'"error"'*) echo "run-vm-tests: qmp: $reply" >&2 ;; esac
  done
}
input() { printf '{"execute":"input-send-event","arguments":{"events":[%s]}}' "$1"; }
rel() { printf '{"type":"rel","data":{"axis":"%s","value":%d}}' "$1" "$2"; }
button() { printf '{"type":"btn","data":{"down":%s,"button":"%s"}}' "$2" "$1"; }

answer() {
  case "$1" in
    ps2)
      qmp "$(input "$(rel x 15),$(rel y 5)")" \
          "$(input "$(button left true)")" "$(input "$(button left false)")" \
          "$(input "$(button wheel-up true)")" "$(input "$(button wheel-up false)")" ;;
  esac
}

while IFS= read -r line; do
  line=${line%$'\r'}
  printf '%s\n' "$line" | tee -a "$log"
  case "$line" in "ROVELIN-QMP "*) answer "${line#ROVELIN-QMP }" ;; esac
done < <(tail --pid="$qemu" -n +1 -F "$raw" 2>/dev/null)
status=0
wait "$qemu" || status=$?
exec {qmp_in}>&- {qmp_out}<&-

if grep -q '^ROVELIN-VM-RESULT: PASS' "$log"; then
  exit 0
fi
if [ "$status" -eq 124 ]; then
  echo "run-vm-tests: the VM did not finish within $timeout_seconds s" >&2
fi
echo "run-vm-tests: FAILED (serial log: $log)" >&2
exit 1
