#!/usr/bin/env bash
# Installs every Debian package the build, the application, the tests and the Windows
# cross-build need. Quick and quiet when everything is present already.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git clang-format
  clang libclang-rt-14-dev
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev qcoro-qt6-dev
  nlohmann-json3-dev libyaml-cpp-dev libssl-dev openssl
  googletest libgtest-dev libgmock-dev
  xvfb xauth fonts-roboto fonts-dejavu-core dbus
  trash-cli python3
  mingw-w64 g++-mingw-w64-x86-64-posix wine wine64
  file dpkg-dev lintian desktop-file-utils appstream man-db x11-utils zsh fish  # the package check
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then SUDO=sudo; else
    echo "setup: these packages are missing and installing them needs root: ${missing[*]}" >&2
    exit 1
  fi
else
  SUDO=
fi

export DEBIAN_FRONTEND=noninteractive
echo "setup: installing ${missing[*]}" >&2
if ! $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null 2>&1; then
  $SUDO apt-get update -qq >/dev/null
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
