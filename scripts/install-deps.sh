#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running Zandrel need, when missing.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config git
    libfontconfig-dev libfreetype-dev libarchive-dev libcurl4-openssl-dev
    libgtk-3-dev libwebkit2gtk-4.1-dev libnotify-dev libsimpleini-dev
    googletest libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
    fontconfig fonts-wqy-microhei xvfb xauth xdg-utils openbox x11-utils
    trayer xdotool
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if ((${#missing[@]} > 0)); then
    sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update -q
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
