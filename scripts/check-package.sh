#!/usr/bin/env bash
# Makes the Debian package of a build tree, unpacks it into an empty folder and starts the
# unpacked program offscreen with an empty home until it has made its database: a file the
# package lacks (a library, a helper program, a library loaded on first use) fails it.
# Where lintian is installed, the package must pass it and AppStream's validator with no
# tag at all (scripts/lint-package.sh).
#   scripts/check-package.sh <build folder>
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d /tmp/tarvelinko-package.XXXXXX)
pid=""
cleanup() {
  if [ -n "$pid" ]; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "check-package: $*" >&2
  exit 1
}

# Without lintian, the libraries' own dependencies are left to `make package` (dpkg-shlibdeps
# reads every Qt library's symbols: some forty seconds); lintian checks them, so it gets the
# package as `make package` makes it.
shlibdeps=OFF
command -v lintian >/dev/null 2>&1 && shlibdeps=ON
cpack --config "$build/CPackConfig.cmake" -B "$work/out" -D CPACK_DEBIAN_PACKAGE_SHLIBDEPS=$shlibdeps \
  >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log" >&2
  fail "cpack failed"
}
deb=$(ls "$work"/out/tarvelinko_*_amd64.deb 2>/dev/null | head -n1)
[ -n "$deb" ] || fail "no tarvelinko_<version>_amd64.deb in $work/out"
dpkg-deb -I "$deb" control | grep -q '^Depends:.*nodejs' || fail "the package declares no run-time dependency"
# Installing and removing run nothing of the package's own.
scripts=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -E '(preinst|postinst|prerm|postrm|config|triggers)$' || true)
[ -z "$scripts" ] || fail "maintainer scripts in the package: $scripts"
if command -v lintian >/dev/null 2>&1; then
  hardening=--unhardened
  grep -qx 'TARVELINKO_HARDENING:BOOL=ON' "$build/CMakeCache.txt" && hardening=
  bash "$(dirname "$0")/lint-package.sh" "$deb" $hardening || fail "the package does not pass its checkers"
fi
root=$work/root
mkdir "$root"
dpkg-deb -x "$deb" "$root"

arch=$(dpkg-deb -f "$deb" Architecture)
multiarch=$(dpkg-architecture -a "$arch" -qDEB_HOST_MULTIARCH 2>/dev/null)
private_dir=usr/lib/$multiarch/tarvelinko
private=$root/$private_dir
for file in usr/bin/tarvelinko "$private_dir/libtarvelinko_app.so" "$private_dir/tarvelinko-xls-reader" \
  usr/share/applications/fr.tarvelinko.tarvelinko.desktop usr/share/metainfo/fr.tarvelinko.tarvelinko.metainfo.xml usr/share/icons/hicolor/scalable/apps/tarvelinko.svg \
  usr/share/doc/tarvelinko/copyright usr/share/doc/tarvelinko/changelog.gz usr/share/man/man1/tarvelinko.1.gz; do
  [ -e "$root/$file" ] || fail "$file missing from the package"
done
# Every library loaded on first use that the build made is in the package.
for module in "$build"/libtarvelinko_*.so; do
  name=$(basename "$module")
  [ "$name" = libtarvelinko_app.so ] && continue
  [ -e "$private/$name" ] || fail "$private_dir/$name missing from the package"
done
# Each program and library finds what it links from its installed place.
for elf in "$root/usr/bin/tarvelinko" "$private"/*; do
  missing=$(env -u LD_LIBRARY_PATH ldd "$elf" 2>&1 | grep 'not found' || true)
  [ -z "$missing" ] || fail "$(basename "$elf"): $missing"
  if readelf -d "$elf" | grep -E 'R(UN)?PATH' | grep -q "$build"; then fail "$(basename "$elf") looks in the build folder"; fi
done
grep -qx 'Exec=tarvelinko' "$root/usr/share/applications/fr.tarvelinko.tarvelinko.desktop" || fail "the desktop entry does not start tarvelinko"

before=$(find "$root" | sort | md5sum)
home=$work/home
mkdir -p "$home/.config/Tarvelinko" "$work/run"
chmod 700 "$work/run"
# The vendor's service is reached on this machine only (nothing listens there).
printf '[General]\nvendor_base_url=http://127.0.0.1:9\n' >"$home/.config/Tarvelinko/Tarvelinko.ini"
env -u LD_LIBRARY_PATH HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
  XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$work/run" QT_QPA_PLATFORM=offscreen \
  "$root/usr/bin/tarvelinko" >"$work/program.log" 2>&1 &
pid=$!
database=$home/Documents/SQLite/tarvelinko.db
for _ in $(seq 1 600); do
  [ -s "$database" ] && [ -S "$work/run/tarvelinko.socket" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if ! [ -s "$database" ] || ! [ -S "$work/run/tarvelinko.socket" ]; then
  cat "$work/program.log" >&2
  fail "the unpacked program made no database"
fi
# It ran on the package's own library, and wrote nothing beside itself.
grep -q "$private/libtarvelinko_app.so" "/proc/$pid/maps" || fail "the program did not load the package's library"
[ "$(find "$root" | sort | md5sum)" = "$before" ] || fail "the program wrote into its own folder"
echo "check-package: $(basename "$deb") starts from its unpacked tree"
