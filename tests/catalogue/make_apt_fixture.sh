#!/usr/bin/env bash
# Builds a small apt repository of font packages into OUT/repo from the test fonts, for
# the font-source tests: dpkg-deb packages, a Packages index by dpkg-scanpackages, and a
# Release file that names it (apt reads the repository as [trusted=yes]).
# usage: make_apt_fixture.sh TESTDATA OUT
set -euo pipefail
data=$1
out=$2
build=$out/build
repo=$out/repo
mkdir -p "$build" "$repo"

# package VERSION SECTION DESCRIPTION: a package folder with its control file.
package() {
    local name=$1 version=$2 section=$3 description=$4
    mkdir -p "$build/$name/DEBIAN"
    cat > "$build/$name/DEBIAN/control" <<CONTROL
Package: $name
Version: $version
Section: $section
Priority: optional
Architecture: all
Maintainer: Zandrel Tests <tests@zandrel.invalid>
Installed-Size: 100
Description: $description
CONTROL
    # A script that would show if anything ran it.
    printf '#!/bin/sh\ntouch /tmp/zandrel-fixture-postinst-ran\n' > "$build/$name/DEBIAN/postinst"
    chmod 0755 "$build/$name/DEBIAN/postinst"
}

copyright() {
    local name=$1
    mkdir -p "$build/$name/usr/share/doc/$name"
    cat > "$build/$name/usr/share/doc/$name/copyright" <<COPYRIGHT
Format: machine-readable debian/copyright 1.0
Upstream-Name: $name

Files: *
Copyright: 2024 Zandrel Font Makers
License: OFL-1.1

Files: debian/*
Copyright: 2024 Zandrel Packagers
License: GPL-2+
 This packaging is under the GNU General Public License.

License: OFL-1.1
 SIL OPEN FONT LICENSE Version 1.1 - 26 February 2007
 .
 Permission is hereby granted, free of charge, to any person obtaining a copy
 of the Font Software, to use, study, copy, merge, embed, modify.
COPYRIGHT
}

# Two families, links inside the package (relative and absolute), a WOFF2 copy and a
# fontconfig snippet beside them.
name=fonts-zandrel-alpha
package $name 1.0-1 fonts "Zandrel test fonts Alpha and Beta"
fonts=$build/$name/usr/share/fonts/truetype/zandrel-alpha
mkdir -p "$fonts" "$build/$name/usr/share/fonts/woff2/zandrel-alpha" "$build/$name/etc/fonts/conf.d"
cp "$data/alpha.ttf" "$fonts/ZandrelAlpha.ttf"
cp "$data/beta.ttf" "$fonts/ZandrelBeta.ttf"
ln -s ZandrelBeta.ttf "$fonts/ZandrelBetaLink.ttf"
ln -s /usr/share/fonts/truetype/zandrel-alpha/ZandrelAlpha.ttf "$fonts/ZandrelAlphaAbsolute.ttf"
cp "$data/gamma.woff2" "$build/$name/usr/share/fonts/woff2/zandrel-alpha/ZandrelGamma.woff2"
echo '<fontconfig/>' > "$build/$name/etc/fonts/conf.d/60-zandrel-alpha.conf"
copyright $name

# A Chinese font the snapshot does not know.
name=fonts-zandrel-cjk
package $name 2.0-1 fonts "Zandrel test CJK font"
mkdir -p "$build/$name/usr/share/fonts/truetype/zandrel-cjk"
cp "$data/cjk.ttf" "$build/$name/usr/share/fonts/truetype/zandrel-cjk/ZandrelCjk.ttf"
copyright $name

# Font names that are links out of the package: relative and absolute.
name=fonts-zandrel-linkout
package $name 1.0-1 fonts "Zandrel test fonts that point elsewhere"
mkdir -p "$build/$name/usr/share/fonts/truetype/zandrel-linkout"
ln -s ../../../../../../etc/passwd "$build/$name/usr/share/fonts/truetype/zandrel-linkout/Out.ttf"
ln -s /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf \
    "$build/$name/usr/share/fonts/truetype/zandrel-linkout/Absolute.ttf"
copyright $name

# No font at all.
name=fonts-zandrel-empty
package $name 1.0-1 fonts "Zandrel test package with documents only"
copyright $name

# Only pulls another in.
name=fonts-zandrel-old
package $name 1.0-1 fonts "transitional package for fonts-zandrel-alpha"
copyright $name

# An icon font whose first mapped characters are empty glyphs: the system's Font Awesome.
name=fonts-zandrel-icons
package $name 1.0-1 fonts "Zandrel icon font"
mkdir -p "$build/$name/usr/share/fonts/truetype/zandrel-icons"
cp /usr/share/fonts/truetype/font-awesome/fontawesome-webfont.ttf \
    "$build/$name/usr/share/fonts/truetype/zandrel-icons/ZandrelIcons.ttf"
copyright $name

# Changed on the mirror after the index was made.
name=fonts-zandrel-tampered
package $name 1.0-1 fonts "Zandrel test font changed on the mirror"
mkdir -p "$build/$name/usr/share/fonts/truetype/zandrel-tampered"
cp "$data/beta.ttf" "$build/$name/usr/share/fonts/truetype/zandrel-tampered/Tampered.ttf"
copyright $name

# Larger than the cache's disk in the full-disk test.
name=fonts-zandrel-large
package $name 1.0-1 fonts "Zandrel test font too large for a small disk"
mkdir -p "$build/$name/usr/share/fonts/truetype/zandrel-large"
head -c 200000 /dev/urandom > "$build/$name/usr/share/fonts/truetype/zandrel-large/Large.ttf"
copyright $name

# Not in the font section.
name=zandrel-tool
package $name 1.0-1 utils "Zandrel test tool with a font"
mkdir -p "$build/$name/usr/share/zandrel-tool"
cp "$data/alpha.ttf" "$build/$name/usr/share/zandrel-tool/Tool.ttf"

for folder in "$build"/*/; do
    dpkg-deb --root-owner-group -Zxz --build "$folder" "$repo/" > /dev/null
done
(cd "$repo" && dpkg-scanpackages --multiversion . /dev/null 2> /dev/null > Packages)
# One byte changed, the size kept: only the hash can tell.
tampered=$repo/fonts-zandrel-tampered_1.0-1_all.deb
printf 'X' | dd of="$tampered" bs=1 seek=$(($(stat -c %s "$tampered") - 1)) conv=notrunc 2> /dev/null
packages_size=$(stat -c %s "$repo/Packages")
packages_sha=$(sha256sum "$repo/Packages" | cut -d' ' -f1)
cat > "$repo/Release" <<RELEASE
Origin: Zandrel Tests
Label: Zandrel Tests
Date: $(LC_ALL=C date -u -R)
SHA256:
 $packages_sha $packages_size Packages
RELEASE
