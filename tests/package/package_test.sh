#!/bin/sh
# The Debian packages of a build, zorvane and zorvane-gui: made twice with
# scripts/package.sh (identical bytes, whatever the caller's umask), checked
# by lintian (no error, no warning), their control data and contents as
# dpkg-deb shows them, installed with dpkg into a scratch root (never into
# the system), and the installed program run from there: the command line,
# the manual page, the bash completion and the window.
# Usage: package_test.sh SOURCE_DIR BUILD_DIR
set -eu
source_dir="$1"
build="$2"
work="$(mktemp -d "${TMPDIR:-/tmp}/zorvane-package.XXXXXX")"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Two runs from one build, one under a caller's umask that would close
# every folder: the same bytes.
export SOURCE_DATE_EPOCH=1766232000
(umask 077 && ZORVANE_BUILD_DIR="$build" "$source_dir/scripts/package.sh" "$work/pkg") >/dev/null ||
  fail "package.sh"
(umask 002 && ZORVANE_BUILD_DIR="$build" "$source_dir/scripts/package.sh" "$work/again") >/dev/null ||
  fail "package.sh (second run)"
version="$("$build/app/zorvane" --version | sed -n '1s/^zorvane //p')"
cli="$work/pkg/zorvane_${version}_amd64.deb"
gui="$work/pkg/zorvane-gui_${version}_amd64.deb"
for deb in "$cli" "$gui"; do
  [ -f "$deb" ] || fail "no package $deb"
  cmp "$deb" "$work/again/${deb##*/}" || fail "two runs give different ${deb##*/}"
done
[ -n "$(find "$work/pkg/debug/usr/lib/debug/.build-id" -name '*.debug')" ] || fail "no separate debug files"

# lintian, at its default level: no E: and no W: line.
if command -v lintian >/dev/null; then
  lintian "$cli" "$gui" >"$work/lintian.txt" 2>&1 || true
  if grep -E '^[EW]: ' "$work/lintian.txt" >&2; then fail "lintian"; fi
elif [ -n "${CI:-}" ]; then
  fail "lintian is missing (apt-get install lintian)"
else
  echo "lintian is missing: the packages were not checked by it"
fi

field() { dpkg-deb -f "$1" "$2"; }
[ "$(field "$cli" Package)" = zorvane ] || fail "package name of $cli"
[ "$(field "$gui" Package)" = zorvane-gui ] || fail "package name of $gui"
case "$(field "$cli" Maintainer)" in *"<"*@*">") ;; *) fail "maintainer: $(field "$cli" Maintainer)" ;; esac
depends="$(field "$cli" Depends)"
for dep in libc6 libicu; do
  echo "$depends" | grep -q "$dep" || fail "zorvane: Depends lacks $dep: $depends"
done
if echo "$depends" | grep -qi "qt"; then fail "zorvane depends on Qt: $depends"; fi
depends="$(field "$gui" Depends)"
for dep in "zorvane (= $version)" libqt6widgets6; do
  echo "$depends" | grep -qF "$dep" || fail "zorvane-gui: Depends lacks $dep: $depends"
done
field "$gui" Recommends | grep -q qt6-translations-l10n || fail "zorvane-gui recommends no Qt translations"
for deb in "$cli" "$gui"; do
  # No maintainer scripts at all (in particular no ldconfig call).
  [ "$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sort | tr "\n" " ")" = "./control ./md5sums " ] ||
    fail "${deb##*/} has control files besides control and md5sums"
done

dpkg-deb -c "$cli" >"$work/cli.contents"
dpkg-deb -c "$gui" >"$work/gui.contents"
has() { grep -q " \./${2#/}\( -> .*\)\?\$" "$work/$1.contents" || fail "the package $1 lacks $2"; }
for file in /usr/bin/zorvane /usr/share/man/man1/zorvane.1.gz /usr/share/bash-completion/completions/zorvane \
    /usr/share/doc/zorvane/copyright /usr/share/doc/zorvane/changelog.gz; do
  has cli "$file"
done
for file in /usr/bin/zorvane-gui /usr/lib/x86_64-linux-gnu/zorvane/zorvane-gui.so \
    /usr/share/applications/zorvane.desktop /usr/share/metainfo/io.github.zorvane.metainfo.xml \
    /usr/share/icons/hicolor/scalable/apps/zorvane.svg /usr/share/icons/hicolor/256x256/apps/zorvane.png \
    /usr/share/doc/zorvane-gui/copyright /usr/share/doc/zorvane-gui/changelog.gz; do
  has gui "$file"
done
if grep -q -e "lib/x86_64-linux-gnu/zorvane" -e "/usr/share/applications" "$work/cli.contents"; then
  fail "the window's files are in the package zorvane"
fi

# An install into a scratch root with a dpkg database of its own; the
# libraries they depend on are those of this machine, which dpkg cannot see
# there. Without maintainer scripts, the install needs no shell inside.
root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: >"$root/var/lib/dpkg/status"
: >"$root/var/lib/dpkg/available"
dpkg --root="$root" --force-depends --force-not-root --force-script-chrootless --log=/dev/null \
  --path-include="*" --install "$cli" "$gui" >"$work/dpkg.log" 2>&1 ||
  { cat "$work/dpkg.log" >&2; fail "dpkg --install"; }
for package in zorvane zorvane-gui; do
  dpkg --root="$root" -s "$package" | grep -q '^Status: install ok installed' || fail "$package not installed"
done
zorvane="$root/usr/bin/zorvane"
# The command line links no Qt; the binaries carry no debug information.
if objdump -p "$zorvane" | grep NEEDED | grep -qi qt; then fail "usr/bin/zorvane links Qt"; fi
for binary in "$zorvane" "$root/usr/lib/x86_64-linux-gnu/zorvane/zorvane-gui.so"; do
  if readelf -S "$binary" | grep -q -e '\.debug_' -e '\.symtab'; then fail "$binary is not stripped"; fi
done
gzip -t "$root/usr/share/doc/zorvane/changelog.gz" || fail "changelog.gz"
grep -q '^License: MIT$' "$root/usr/share/doc/zorvane/copyright" || fail "copyright names no MIT licence"

"$zorvane" --version | grep -q '^zorvane ' || fail "--version"
mkdir -p "$work/src/sub"
echo "installed" >"$work/src/sub/a.txt"
"$zorvane" -q -k bridge "$work/src" "$work/out.iso" || fail "building an image"
[ "$("$zorvane" --print-size -k bridge "$work/src")" -eq "$(($(stat -c %s "$work/out.iso") / 2048))" ] ||
  fail "--print-size differs from the image"
"$zorvane" --verify "$work/out.iso" "$work/src" >"$work/verify.txt" 2>&1 ||
  { cat "$work/verify.txt" >&2; fail "--verify of the installed program's image"; }
if command -v isoinfo >/dev/null; then
  isoinfo -J -i "$work/out.iso" -x '/sub/a.txt;1' | grep -q installed || fail "isoinfo reads no file"
fi

# The manual page renders without warnings and names every option of --help.
MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/zorvane.1.gz" >"$work/man.txt" 2>"$work/man.err" ||
  fail "man -l"
[ ! -s "$work/man.err" ] || { cat "$work/man.err" >&2; fail "man warnings"; }
for section in SYNOPSIS OPTIONS "EXIT STATUS" FILES ENVIRONMENT EXAMPLES "REPORTING BUGS"; do
  grep -q "^$section" "$work/man.txt" || fail "the manual lacks $section"
done
for option in $("$zorvane" --help | grep -o -- '--[a-z-]*' | sort -u); do
  grep -q -- "$option" "$work/man.txt" || fail "the manual lacks $option"
done

# The installed completion is the one of the source tree, and it works
# from there (tests/package/completion_test.sh tries it case by case).
cmp "$root/usr/share/bash-completion/completions/zorvane" "$source_dir/packaging/zorvane.bash-completion" ||
  fail "the installed completion"
bash -c '
  . "$1"
  COMP_WORDS=(zorvane --kind ""); COMP_CWORD=2; _zorvane
  [[ " ${COMPREPLY[*]} " == *" bridge "* && " ${COMPREPLY[*]} " == *" udf250 "* ]] || exit 1
' sh "$root/usr/share/bash-completion/completions/zorvane" || fail "bash completion"

# The window starts from the installed layout (the module in
# lib/x86_64-linux-gnu/zorvane), through the menu entry's command
# zorvane-gui: still running after a few seconds, it is showing.
exec_line="$(sed -n 's/^Exec=//p' "$root/usr/share/applications/zorvane.desktop")"
[ -x "$root/usr/bin/$exec_line" ] || fail "the menu entry's command $exec_line is not installed"
rc=0
env QT_QPA_PLATFORM=offscreen HOME="$work" timeout 4 "$root/usr/bin/$exec_line" >"$work/gui.log" 2>&1 || rc=$?
[ "$rc" -eq 124 ] || { cat "$work/gui.log" >&2; fail "the window did not start (exit $rc)"; }
echo "package test passed"
