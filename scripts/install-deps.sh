#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running Zandrel need, when missing.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config git lld
    libfontconfig-dev libfreetype-dev libbrotli-dev zlib1g-dev libarchive-dev libcurl4-openssl-dev
    libgtk-3-dev libx11-dev libwebkit2gtk-4.1-dev libnotify-dev libsimpleini-dev
    googletest libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
    fontconfig fonts-wqy-microhei xvfb xauth xdg-utils openbox x11-utils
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
    # The bundled catalogue site: its server's libraries and the fonts it offers.
    libharfbuzz-dev libcrypt-dev zlib1g-dev
    # Its font sources: package hashes (nettle); the tests' own apt repository (dpkg-dev)
    # and npm tarballs (openssl for their integrity).
    nettle-dev dpkg-dev openssl
    fonts-wqy-zenhei fonts-arphic-ukai fonts-arphic-uming fonts-arphic-gbsn00lp
    fonts-arphic-gkai00mp fonts-droid-fallback fonts-dejavu-core fonts-liberation2
    fonts-open-sans fonts-lato fonts-cantarell fonts-inconsolata fonts-hack fonts-firacode
    fonts-crosextra-carlito fonts-crosextra-caladea fonts-ebgaramond fonts-comfortaa
    fonts-font-awesome fonts-fork-awesome fonts-material-design-icons-iconfont
    fonts-elusive-icons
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
