#!/usr/bin/env bash
# Builds the click-to-active row's apt repository into OUT/repo: one package of about 1 MB
# (xz) holding six real faces of the machine's DejaVu fonts, built and indexed as the tests'
# fixture repository is.
# usage: make_click_repository.sh SOURCE_ROOT OUT PACKAGE
set -euo pipefail
source_root=$1
out=$2
name=$3
build=$out/build
repo=$out/repo
mkdir -p "$build" "$repo"
# shellcheck source=tests/catalogue/apt_repository.sh
source "$source_root/tests/catalogue/apt_repository.sh"

package "$name" 1.0-1 fonts "Zandrel benchmark fonts"
fonts=$build/$name/usr/share/fonts/truetype/$name
mkdir -p "$fonts"
for face in DejaVuSans DejaVuSans-Bold DejaVuSans-Oblique DejaVuSans-BoldOblique DejaVuSerif \
    DejaVuSerif-Bold; do
    cp "/usr/share/fonts/truetype/dejavu/$face.ttf" "$fonts/"
done
copyright "$name"
build_repository
