#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running Zandrel need, when missing.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config git lld
    libfontconfig-dev libfreetype-dev libbrotli-dev zlib1g-dev libarchive-dev libdeflate-dev
    libcurl4-openssl-dev
    libgtk-3-dev libx11-dev libwebkit2gtk-4.1-dev libnotify-dev libsimpleini-dev libegl-dev
    googletest libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
    fontconfig xvfb xauth xdg-utils openbox x11-utils
    trayer xdotool
    # Wayland tests: a headless compositor and its screenshooter.
    weston
    # The benchmarks' peers (scripts/bench.sh): bsdtar, curl.
    libarchive-tools curl
    # The pictures' generator, which a test runs (app/shell/pictures/make_pictures.py), and
    # the lister of embedded resources.
    python3-pil libglib2.0-bin
    # The recovery program's notification reaches a test service on a private session bus.
    dbus-daemon python3-dbus python3-gi
    # The bundled catalogue site: its server's libraries.
    libharfbuzz-dev libcrypt-dev zlib1g-dev
    # Its font sources: package hashes (nettle); the tests' own apt repository (dpkg-dev)
    # and npm tarballs (openssl for their integrity).
    nettle-dev dpkg-dev openssl
    # The metadata snapshots' scripts and their test read fonts with fontTools.
    python3-fonttools
    # Only the fonts that the program and its tests read from the system, so that the
    # catalogue offers what the machine lacks: the window's and pictures' Chinese face and a
    # test's face names (wqy-microhei); the fixture packages, previews and picks (DejaVu,
    # Font Awesome); the picks that tests install (Hack, a RAR archive; Fira Code); the
    # system's web fonts that the face-name reader is checked against (Fork Awesome's WOFF
    # and WOFF2). The bundled picks (catalogue/fonts.tsv) are these fonts.
    fonts-wqy-microhei fonts-dejavu-core fonts-hack fonts-firacode fonts-font-awesome
    fonts-fork-awesome
)

# The catalogue's Google source and its tests speak to the registry through the npm client;
# a machine with npm from elsewhere (Node.js's own packages) keeps it.
if ! command -v npm > /dev/null; then
    packages+=(npm)
fi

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
