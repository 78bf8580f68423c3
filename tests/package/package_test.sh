#!/bin/sh
# The Debian package of a build: built with CPack, its control data as
# dpkg-deb shows it, installed with dpkg into a scratch root (never into the
# system), and the installed program run from there: the command line, the
# manual page, the bash completion and the window.
# Usage: package_test.sh BUILD_DIR
set -eu
build="$1"
work="$(mktemp -d "${TMPDIR:-/tmp}/zorvane-package.XXXXXX")"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$work/pkg" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; fail "cpack"; }
deb="$(ls "$work"/pkg/*.deb)"

dpkg-deb -I "$deb" >"$work/info"
grep -q '^ Package: zorvane$' "$work/info" || fail "package name"
depends="$(sed -n 's/^ Depends: //p' "$work/info")"
for dep in libc6 libicu libqt6widgets6 qt6-translations-l10n; do
  echo "$depends" | grep -q "$dep" || fail "Depends lacks $dep: $depends"
done
dpkg-deb -c "$deb" >"$work/contents"
for file in ./usr/bin/zorvane ./usr/lib/zorvane/zorvane-gui.so ./usr/share/man/man1/zorvane.1.gz \
    ./usr/share/bash-completion/completions/zorvane ./usr/share/applications/zorvane.desktop \
    ./usr/share/metainfo/io.github.zorvane.metainfo.xml ./usr/share/icons/hicolor/scalable/apps/zorvane.svg; do
  grep -q " $file\$" "$work/contents" || fail "the package lacks $file"
done

# An install into a scratch root with a dpkg database of its own; its
# dependencies are those of this machine, which dpkg cannot see there. The
# package is unpacked, not configured: configuring would run its ldconfig
# call, which in a scratch root without a shell can only run on the host.
root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: >"$root/var/lib/dpkg/status"
: >"$root/var/lib/dpkg/available"
dpkg --root="$root" --force-depends --force-not-root --log=/dev/null --path-include="*" \
  --unpack "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg --unpack"; }
dpkg --root="$root" -s zorvane | grep -q '^Status: install ok unpacked' || fail "not installed"
zorvane="$root/usr/bin/zorvane"

"$zorvane" --version | grep -q '^zorvane ' || fail "--version"
mkdir -p "$work/src/sub"
echo "installed" >"$work/src/sub/a.txt"
"$zorvane" -q -k bridge "$work/src" "$work/out.iso" || fail "building an image"
[ "$("$zorvane" --print-size -k bridge "$work/src")" -eq "$(($(stat -c %s "$work/out.iso") / 2048))" ] ||
  fail "--print-size differs from the image"
if command -v isoinfo >/dev/null; then
  isoinfo -J -i "$work/out.iso" -x '/sub/a.txt;1' | grep -q installed || fail "isoinfo reads no file"
fi

# The manual page renders without warnings and names every option of --help.
MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/zorvane.1.gz" >"$work/man.txt" 2>"$work/man.err" ||
  fail "man -l"
[ ! -s "$work/man.err" ] || { cat "$work/man.err" >&2; fail "man warnings"; }
for section in SYNOPSIS OPTIONS "EXIT STATUS" FILES ENVIRONMENT EXAMPLES; do
  grep -q "^$section" "$work/man.txt" || fail "the manual lacks $section"
done
for option in $("$zorvane" --help | grep -o -- '--[a-z-]*' | sort -u); do
  grep -q -- "$option" "$work/man.txt" || fail "the manual lacks $option"
done

# The completion offers the kinds and the options.
bash -c '
  . "$1"
  COMP_WORDS=(zorvane --kind ""); COMP_CWORD=2; _zorvane
  [ "${COMPREPLY[*]}" = "joliet bridge udf udf250" ] || exit 1
  COMP_WORDS=(zorvane --print-s); COMP_CWORD=1; _zorvane
  [ "${COMPREPLY[*]}" = "--print-size" ] || exit 1
' sh "$root/usr/share/bash-completion/completions/zorvane" || fail "bash completion"

# The window starts from the installed layout (the module in
# lib/zorvane): still running after a few seconds, it is showing.
rc=0
env QT_QPA_PLATFORM=offscreen HOME="$work" timeout 4 "$zorvane" >"$work/gui.log" 2>&1 || rc=$?
[ "$rc" -eq 124 ] || { cat "$work/gui.log" >&2; fail "the window did not start (exit $rc)"; }
echo "package test passed"
