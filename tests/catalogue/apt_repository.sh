# Shell functions that build a flat apt repository of font packages, sourced by the tests'
# fixture script and the click-to-active benchmark: package folders under $build, then
# dpkg-deb packages, a Packages index by dpkg-scanpackages and a Release file that names it
# in $repo (apt reads the repository as [trusted=yes]).
# The caller sets build and repo.

# package NAME VERSION SECTION DESCRIPTION: a package folder with its control file.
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

# copyright NAME: a machine-readable copyright file whose fonts are under the OFL.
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

# Every package folder of $build into $repo, indexed. The Release file names the index only,
# so a package changed afterwards is told by its hash alone.
build_repository() {
    mkdir -p "$repo"
    local folder
    for folder in "$build"/*/; do
        dpkg-deb --root-owner-group -Zxz --build "$folder" "$repo/" > /dev/null
    done
    (cd "$repo" && dpkg-scanpackages --multiversion . /dev/null 2> /dev/null > Packages)
    local packages_size packages_sha
    packages_size=$(stat -c %s "$repo/Packages")
    packages_sha=$(sha256sum "$repo/Packages" | cut -d' ' -f1)
    cat > "$repo/Release" <<RELEASE
Origin: Zandrel Tests
Label: Zandrel Tests
Date: $(LC_ALL=C date -u -R)
SHA256:
 $packages_sha $packages_size Packages
RELEASE
}
