#!/usr/bin/env bash
# Builds the npm tarballs of the npm-source tests into OUT: a Google family package as
# @expo-google-fonts/* packages are laid out (metadata.json, a style folder with the TTF
# and its preview PNG, LICENSE_FONT), and OUT/NAME.integrity with npm's "sha512-..." of each.
# usage: make_npm_fixture.sh TESTDATA OUT
set -euo pipefail
data=$1
out=$2
mkdir -p "$out"

# tarball NAME VERSION FONT
tarball() {
    local name=$1 version=$2 font=$3
    local folder=$out/build-$name-$version/package
    mkdir -p "$folder/400Regular"
    cat > "$folder/package.json" <<JSON
{"name": "@expo-google-fonts/$name", "version": "$version", "license": "MIT"}
JSON
    cat > "$folder/metadata.json" <<JSON
{"family": "Zandrel Test", "variants": ["regular"], "subsets": ["latin"],
 "category": "sans-serif", "lastModified": "2024-01-01"}
JSON
    cp "$data/$font" "$folder/400Regular/ZandrelTest_400Regular.ttf"
    printf 'not a font' > "$folder/400Regular/ZandrelTest_400Regular.ttf.png"
    printf 'Copyright 2024 Zandrel Font Makers\n\nThis Font Software is licensed under the SIL Open Font License, Version 1.1.\n' \
        > "$folder/LICENSE_FONT"
    printf 'MIT License for the JavaScript\n' > "$folder/LICENSE"
    tar -C "$out/build-$name-$version" --owner=0 --group=0 -czf "$out/$name-$version.tgz" package
    printf 'sha512-%s' "$(openssl dgst -sha512 -binary "$out/$name-$version.tgz" | base64 -w0)" \
        > "$out/$name-$version.integrity"
}

tarball zandrel-test 1.0.0 alpha.ttf
tarball zandrel-test 1.1.0 beta.ttf
tarball zandrel-bad 1.0.0 alpha.ttf
