#!/usr/bin/env bash
# Builds the Debian package and tries it the way a user would: lintian and the desktop-entry and
# AppStream validators on it, install it into this machine with dpkg, run the installed
# ondrel-cli against an isolated home, start the installed window under Xvfb the way the menu
# starts it, then remove the package again and check that none of its files is left.
#
# Needs root (dpkg -i). Refuses to run while a package named ondrel is installed, so it never
# replaces or removes one it did not install itself.
#
#   ONDREL_PACKAGE_BUILD_DIR   build folder (default build-package)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/setup.sh"

say() { echo "test-package: $*" >&2; }
fail() {
  say "FAILED: $*"
  exit 1
}

if [ "$(id -u)" -ne 0 ]; then
  fail "installing the package needs root"
fi
# dpkg's state of the package: empty or "not-installed" when it is not there at all.
package_state() { dpkg-query -W -f='${db:Status-Status}' ondrel 2>/dev/null || true; }
if [ -n "$(package_state)" ] && [ "$(package_state)" != not-installed ]; then
  fail "a package named ondrel is on this machine already ($(package_state)); remove it first (dpkg --purge ondrel)"
fi

build="${ONDREL_PACKAGE_BUILD_DIR:-$root/build-package}"
work="$(mktemp -d /tmp/ondrel-package.XXXXXX)"
installed=
cleanup() {
  if [ -n "$installed" ]; then dpkg --purge ondrel >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# Waits until a command succeeds; a loaded machine gets a generous deadline, never a fixed sleep.
wait_for() {
  local seconds=$1 what=$2
  shift 2
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    if [ $SECONDS -ge $deadline ]; then
      fail "$what (gave up after ${seconds} s)"
    fi
    sleep 0.2
  done
}

say "checking that the icons match their drawing"
python3 "$root/packaging/linux/make-icons.py" --check

say "building the package in $build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DONDREL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build"
rm -f "$build"/ondrel_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
debs=("$build"/ondrel_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then fail "cpack made no single ondrel_*.deb"; fi
deb="${debs[0]}"
version="$(dpkg-deb -f "$deb" Version)"
say "built $(basename "$deb")"
dpkg-deb -f "$deb" Depends | grep -q 'libqt6widgets6' || fail "Depends does not name the Qt libraries: $(dpkg-deb -f "$deb" Depends)"

say "lintian"
lintian --fail-on error "$deb" || fail "lintian reports errors"

# The package holds exactly what `cmake --install` puts under the prefix, and nothing elsewhere.
say "comparing the package with a DESTDIR install"
DESTDIR="$work/destdir" cmake --install "$build" --prefix /usr >/dev/null
(cd "$work/destdir" && find . ! -type d | sort) >"$work/installed.list"
dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sort >"$work/package.list"
diff -u "$work/installed.list" "$work/package.list" || fail "the package and the install rules differ"
if grep -v '^\./usr/' "$work/package.list"; then fail "files outside /usr"; fi

desktop_entry=usr/share/applications/app.ondrel.Ondrel.desktop
metainfo=usr/share/metainfo/app.ondrel.Ondrel.metainfo.xml
desktop-file-validate "$work/destdir/$desktop_entry" || fail "desktop-file-validate"
appstreamcli validate --no-net "$work/destdir/$metainfo" >"$work/appstream.log" ||
  { cat "$work/appstream.log" >&2; fail "appstreamcli validate"; }
for page in ondrel ondrel-cli; do
  warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$work/destdir/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)"
  [ -z "$warnings" ] || fail "the manual page $page(1) has formatting warnings: $warnings"
done

say "installing"
installed=1
dpkg -i "$deb" >/dev/null || fail "dpkg -i"
[ "$(readlink /usr/bin/ondrel)" = "../lib/ondrel/ondrel" ] || fail "/usr/bin/ondrel is not the link to the host"

# ondrel-cli, installed, against a home of its own.
home="$work/home"
mkdir -p "$home" "$work/runtime"
chmod 700 "$work/runtime"
isolated=(env -i PATH=/usr/bin:/bin HOME="$home" XDG_DATA_HOME="$home/.local/share"
  XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$work/runtime" LANG=C.UTF-8)
[ "$("${isolated[@]}" ondrel-cli --version)" = "ondrel-cli $version" ] || fail "ondrel-cli --version does not say $version"
"${isolated[@]}" ondrel-cli status >"$work/status.out" || fail "ondrel-cli status (exit $?)"
grep -q . "$work/status.out" || fail "ondrel-cli status printed nothing"

if grep -rqs 'path-exclude=/usr/share/man' /etc/dpkg/dpkg.cfg.d/; then
  say "dpkg here leaves out manual pages; skipping 'man ondrel-cli'"
else
  "${isolated[@]}" MANWIDTH=80 man -P cat ondrel-cli >"$work/man.out" 2>/dev/null || fail "man ondrel-cli"
  grep -q 'clean duplicates' "$work/man.out" || fail "man ondrel-cli does not describe 'clean duplicates'"
fi

completions="$(bash -c 'source /usr/share/bash-completion/completions/ondrel-cli
  COMP_WORDS=(ondrel-cli clean ""); COMP_CWORD=2; _ondrel_cli; echo "${COMPREPLY[*]}"')"
[ "$completions" = "caches duplicates" ] || fail "bash completion of 'ondrel-cli clean' gave '$completions'"
zsh -n /usr/share/zsh/vendor-completions/_ondrel-cli || fail "zsh completion"
fish --no-execute /usr/share/fish/vendor_completions.d/ondrel-cli.fish || fail "fish completion"

# The window: started with the desktop entry's command, from a folder holding a decoy module
# (the host must load the installed one beside itself), until it is on screen.
say "starting the installed window under Xvfb"
command_line="$(sed -n 's/^Exec=//p' "/$desktop_entry" | sed 's/ %[fFuU]//g')"
wm_class="$(sed -n 's/^StartupWMClass=//p' "/$desktop_entry")"
mkdir -p "$work/cwd/data"
echo "not a module" >"$work/cwd/data/app.so"
cat >"$work/window.sh" <<'EOF'
set -euo pipefail
work=$1 wm_class=$2
shift 2
cd "$work/cwd"
"$@" >"$work/window.log" 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT
# The viewable window titled Ondrel (Qt also names a hidden 1x1 leader window so).
viewable_window() {
  local id
  for id in $(xwininfo -root -tree | sed -n 's/^ *\(0x[0-9a-f]*\) "Ondrel": .*/\1/p'); do
    if xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable'; then
      echo "$id"
      return 0
    fi
  done
  return 1
}
deadline=$((SECONDS + 120))
until id="$(viewable_window)"; do
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "the window program ended before its window appeared:" >&2
    cat "$work/window.log" >&2
    exit 1
  fi
  if [ $SECONDS -ge $deadline ]; then
    echo "no window named Ondrel appeared within 120 s" >&2
    exit 1
  fi
  sleep 0.2
done
class="$(xprop -id "$id" WM_CLASS)"
case "$class" in
  *"\"$wm_class\""*) ;;
  *) echo "the window's class ($class) is not the desktop entry's StartupWMClass ($wm_class)" >&2; exit 1 ;;
esac
# SIGTERM closes the window the way the user would; the program then ends with 0.
kill -TERM "$pid"
deadline=$((SECONDS + 60))
while kill -0 "$pid" 2>/dev/null; do
  if [ $SECONDS -ge $deadline ]; then
    echo "the window program did not end within 60 s of SIGTERM" >&2
    exit 1
  fi
  sleep 0.2
done
wait "$pid" || { echo "the window program ended with $?:" >&2; cat "$work/window.log" >&2; exit 1; }
EOF
# shellcheck disable=SC2086  # the desktop entry's command is split into words like a launcher does
"${isolated[@]}" xvfb-run -a -s '-screen 0 1920x1080x24 -nolisten tcp' \
  bash "$work/window.sh" "$work" "$wm_class" $command_line || fail "the installed window"

say "removing the package"
installed=
dpkg --purge ondrel >/dev/null || fail "dpkg --purge"
if [ -n "$(package_state)" ] && [ "$(package_state)" != not-installed ]; then
  fail "dpkg still knows ondrel after the purge: $(package_state)"
fi
left=()
while read -r path; do
  path="${path#.}"
  if [ -e "$path" ] || [ -L "$path" ]; then left+=("$path"); fi
done <"$work/package.list"
for folder in /usr/lib/ondrel /usr/share/doc/ondrel; do
  if [ -e "$folder" ]; then left+=("$folder"); fi
done
[ ${#left[@]} -eq 0 ] || fail "left behind after removal: ${left[*]}"

say "passed: $(basename "$deb") builds, validates, installs, runs and removes cleanly"
