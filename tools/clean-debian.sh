# SPDX-License-Identifier: MIT
# Sourced by check-deb.sh and check-fresh.sh: a throwaway Debian 12 system in
# a folder, to try unibite as on a freshly installed machine. Needs root and
# the network. The bootstrapped base is kept in build/clean-debian/ so that
# the next check starts in seconds; every check unpacks a new copy of it.
# DEBIAN_MIRROR picks another archive for the bootstrap.

cache="$root/build/clean-debian"
croot=""

die() {
  echo "$(basename "$0"): $*" >&2
  exit 1
}

[ "$(id -u)" -eq 0 ] || die "run as root (it bootstraps and enters a Debian system)"
command -v debootstrap >/dev/null || "$root/tools/setup.sh" test

# Unpacks a fresh Debian 12 into $croot with /proc mounted. The script runs
# in a mount namespace of its own (see enter_namespace), so nothing mounted
# here outlives it.
new_debian() {
  mkdir -p "$cache"
  local base="$cache/bookworm-minbase.tar"
  if [ ! -f "$base" ]; then
    echo "bootstrapping Debian 12 (once) ..." >&2
    rm -rf "$cache/base"
    debootstrap --variant=minbase bookworm "$cache/base" ${DEBIAN_MIRROR:+"$DEBIAN_MIRROR"} \
      >"$cache/debootstrap.log" 2>&1 || die "debootstrap failed, see $cache/debootstrap.log"
    tar -C "$cache/base" -cf "$base.part" . && mv "$base.part" "$base"
    rm -rf "$cache/base"
  fi
  croot=$(mktemp -d "$cache/root.XXXXXX")
  tar -C "$croot" -xf "$base"
  # On a Debian 12 host, use its archives (with the security updates a real
  # machine has), else what debootstrap chose.
  if grep -q '^VERSION_CODENAME=bookworm' /etc/os-release 2>/dev/null &&
     [ -f /etc/apt/sources.list.d/debian.sources ]; then
    cp /etc/apt/sources.list.d/debian.sources "$croot/etc/apt/sources.list.d/"
    rm -f "$croot/etc/apt/sources.list"
  fi
  cp /etc/resolv.conf "$croot/etc/resolv.conf"
  mount -t proc proc "$croot/proc"
  mount -t tmpfs tmpfs "$croot/dev/shm"
  mount -t devpts -o newinstance,ptmxmode=0666 devpts "$croot/dev/pts"
}

# Runs a command inside the Debian system as root, with a plain environment.
# Put in the background, its job is a subshell around the chroot: what runs
# inside is ended by stop_debian_processes.
in_debian() {
  chroot "$croot" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"
}

# Starts an X server inside the Debian system (xvfb must be installed
# there); sets $display and stops the server when the script ends.
start_x() {
  rm -f "$croot/tmp/displayfd"
  mkfifo "$croot/tmp/displayfd"
  in_debian sh -c 'exec Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>/tmp/displayfd' \
    >/dev/null 2>&1 </dev/null &
  read -r -t 30 display <"$croot/tmp/displayfd" || die "Xvfb did not start"
  display=":$display"
}

# Writes a screenshot of the X server to $1 (PNG), taken inside with
# ImageMagick's import or else xwd (converted outside).
screenshot() {
  if in_debian sh -c 'command -v import' >/dev/null; then
    in_debian import -display "$display" -window root png:- >"$1" || die "import failed"
  else
    in_debian xwd -root -silent -display "$display" >"$cache/shot.xwd" || die "xwd failed"
    convert "xwd:$cache/shot.xwd" "$1" && rm -f "$cache/shot.xwd"
  fi
}

# Re-runs the calling script in a private mount namespace; call first.
enter_namespace() {
  if [ -z "${UNIBITE_IN_NAMESPACE:-}" ]; then
    UNIBITE_IN_NAMESPACE=1 exec unshare --mount --propagation private "$0" "$@"
  fi
}

# Ends the processes running inside the Debian system: all of them, or only
# those whose command name is $1.
stop_debian_processes() {
  local p signal again=1
  for signal in TERM TERM KILL; do
    [ "$again" -eq 1 ] || break
    again=0
    for p in /proc/[0-9]*; do
      [ "$(readlink "$p/root" 2>/dev/null)" = "$croot" ] || continue
      [ $# -eq 0 ] || [ "$(cat "$p/comm" 2>/dev/null)" = "$1" ] || continue
      kill -s "$signal" "${p#/proc/}" 2>/dev/null && again=1
    done
    [ "$again" -eq 1 ] && sleep 1
  done
  return 0
}

drop_debian() {
  if [ -n "$croot" ]; then
    stop_debian_processes
    umount -l "$croot/dev/pts" "$croot/dev/shm" "$croot/proc" 2>/dev/null
    # Never delete through a mount that is still there.
    if grep -q " $croot/" /proc/mounts; then
      echo "left $croot in place: something is still mounted in it" >&2
    else
      rm -rf "$croot"
    fi
  fi
}
