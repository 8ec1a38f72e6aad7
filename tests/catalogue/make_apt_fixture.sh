#!/usr/bin/env bash
# Builds a small apt repository of font packages into OUT/repo from the test fonts, for
# the font-source tests (apt_repository.sh builds and indexes it).
# usage: make_apt_fixture.sh TESTDATA OUT [split]
# With "split", also one family split across two packages, the second past the index's
# large size (100 MiB), for the tests that need it alone: the others skip its writing.
set -euo pipefail
data=$1
out=$2
split=${3:-}
build=$out/build
repo=$out/repo
mkdir -p "$build" "$repo"
# shellcheck source=tests/catalogue/apt_repository.sh
source "$(dirname "$0")/apt_repository.sh"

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

if [[ $split == split ]]; then
    # One family in two packages: Regular here, Thin in the large one.
    name=fonts-zandrel-split
    package $name 1.0-1 fonts "Zandrel test family, regular weight"
    mkdir -p "$build/$name/usr/share/fonts/truetype/zandrel-split"
    cp "$data/alpha.ttf" "$build/$name/usr/share/fonts/truetype/zandrel-split/ZandrelSplit-Regular.ttf"
    copyright $name

    # Built apart and stored uncompressed: packing 100 MiB with xz would take half a minute.
    name=fonts-zandrel-split-extra
    build=$out/build-large
    package $name 1.0-1 fonts "Zandrel test family, extra weights"
    mkdir -p "$build/$name/usr/share/fonts/truetype/zandrel-split"
    cp "$data/beta.ttf" "$build/$name/usr/share/fonts/truetype/zandrel-split/ZandrelSplit-Thin.ttf"
    copyright $name
    head -c $((100 << 20)) /dev/zero > "$build/$name/usr/share/doc/$name/padding"
    dpkg-deb --root-owner-group -Znone --build "$build/$name" "$repo/" > /dev/null
    rm -rf "$build"
    build=$out/build
fi

build_repository
# One byte changed, the size kept: only the hash can tell.
tampered=$repo/fonts-zandrel-tampered_1.0-1_all.deb
printf 'X' | dd of="$tampered" bs=1 seek=$(($(stat -c %s "$tampered") - 1)) conv=notrunc 2> /dev/null
