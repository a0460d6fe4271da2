#!/usr/bin/env bash
# Debian's checker and AppStream's validator on a package, at their most exacting: lintian
# with every level shown (--pedantic -I) reports no tag but those the package overrides,
# and the metainfo with the desktop entry it names passes `appstreamcli validate-tree
# --pedantic` with nothing to say.
#   scripts/lint-package.sh <package.deb> [--unhardened]
# --unhardened: a build made without Debian's hardening flags (the tests' unoptimised build,
# where fortified functions cannot be) is not asked for them; `make package` asks.
set -euo pipefail
deb=$1
unhardened=${2:-}
fail() {
  echo "lint-package: $*" >&2
  exit 1
}
command -v lintian >/dev/null 2>&1 || fail "lintian missing (scripts/install-deps.sh installs it)"
command -v appstreamcli >/dev/null 2>&1 || fail "appstreamcli missing (scripts/install-deps.sh installs it)"
work=$(mktemp -d /tmp/tarvelinko-lint.XXXXXX)
trap 'rm -rf "$work"' EXIT

suppress=()
[ "$unhardened" = --unhardened ] &&
  suppress=(--suppress-tags hardening-no-bindnow,hardening-no-fortify-functions,hardening-no-pie,hardening-no-relro)
lintian --pedantic -I --fail-on error,warning,info,pedantic "${suppress[@]}" "$deb" >"$work/lintian.log" 2>&1 || {
  cat "$work/lintian.log" >&2
  fail "lintian reports tags"
}
# Tags shown but not failing (a level --fail-on does not know) still count.
if grep -E '^[EWIPX]: ' "$work/lintian.log" >&2; then fail "lintian reports tags"; fi

dpkg-deb -x "$deb" "$work/root"
ls "$work/root"/usr/share/metainfo/*.metainfo.xml >/dev/null 2>&1 || fail "no AppStream metainfo in the package"
appstreamcli validate-tree --pedantic --no-net "$work/root" >"$work/appstream.log" 2>&1 || {
  cat "$work/appstream.log" >&2
  fail "appstreamcli refuses the metainfo"
}
if grep -E '^[EWIP]: ' "$work/appstream.log" >&2; then fail "appstreamcli reports issues"; fi
echo "lint-package: $(basename "$deb") passes lintian --pedantic -I and appstreamcli --pedantic"
