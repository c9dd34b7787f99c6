#!/usr/bin/env bash
# Benchmarks reading the main values of 2,000 image, font and program files (animated GIF, BMP,
# ICO, SVG, JPEG 2000, GIMP XCF, OpenType and TrueType fonts, Windows programs) against
# exiftool -fast over the same files in the same run, and the font families of the fonts among
# them against fc-scan, and prints the ratios (goal: at least 5 times faster than each).
#
#   scripts/bench_images.sh [benchmark flags]
#
# The base files are made here in a temporary folder (ImageMagick, opj_compress, fonttools
# subsets of Debian's fonts, and the hand-built GIMP images and programs of the test samples),
# copied to 2,000 files and removed at the end. The tools are installed when missing. The
# release build goes to ${ZELV_BENCH_BUILD_DIR:-build/bench}.
set -euo pipefail
cd "$(dirname "$0")/.."
SRC_DIR=$(pwd)

bash scripts/install_packages.sh bench imagemagick libimage-exiftool-perl libopenjp2-tools python3-fonttools \
  python3-munkres fonts-dejavu-core fonts-urw-base35 fontconfig
bash scripts/deps.sh

BUILD_DIR="${ZELV_BENCH_BUILD_DIR:-build/bench}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELV_BUILD_BENCH=ON \
  -DZELV_BUILD_TESTS=OFF -DZELV_SANITIZE=OFF >/dev/null
cmake --build "$BUILD_DIR" -j "${ZELV_JOBS:-$(nproc)}" --target bench_images

WORK=$(mktemp -d "${TMPDIR:-/tmp}/zelv-bench-images.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/base" "$WORK/files"
export TZ=UTC LC_ALL=C
B=$WORK/base

echo "bench: making 2,000 image, font and program files in $WORK"
frames=()
for i in $(seq 0 49); do frames+=(xc:"rgb($((i * 5)),$((250 - i * 5)),128)"); done
convert -size 64x48 -delay 4 -loop 0 "${frames[@]}" -strip "$B/anim.gif"
convert -size 120x80 gradient:'#3080C0-#C08030' -strip BMP3:"$B/photo.bmp"
convert -size 64x64 xc:'#3080C0' -strip -define icon:auto-resize=64 "$B/app.ico"
convert -size 96x64 gradient:'#000000-#FFFFFF' -strip "$B/gray.ppm"
opj_compress -i "$B/gray.ppm" -o "$B/picture.jp2" -n 4 >/dev/null 2>&1
rm "$B/gray.ppm"
cat >"$B/drawing.svg" <<'SVG'
<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="640" height="480">
  <title>Bench drawing</title>
  <rect x="10" y="10" width="300" height="200" fill="#3080C0"/>
</svg>
SVG
python3=/usr/bin/python3
"$python3" tests/fixtures/build_samples.py xcf "$WORK/xcf"
cp "$WORK/xcf/v011.xcf" "$B/layers.xcf"
"$python3" tests/fixtures/build_samples.py exe "$WORK/exe"
cp "$WORK/exe/version_4260.exe" "$B/setup.exe"
cp "$WORK/exe/version_5_pe32.exe" "$B/tool.exe"
subset() { "$python3" -m fontTools.subset "$1" --text=ABCabc --name-IDs='*' --name-legacy --name-languages='*' \
  --output-file="$2" 2>/dev/null; }
subset /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf "$B/sans.ttf"
subset /usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf "$B/serif.ttf"
subset /usr/share/fonts/opentype/urw-base35/C059-Roman.otf "$B/roman.otf"
subset /usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf "$B/sans.otf"
rm -rf "$WORK/xcf" "$WORK/exe"

mapfile -t bases < <(find "$B" -type f | sort)
for n in $(seq 0 1999); do
  base=${bases[$((n % ${#bases[@]}))]}
  cp "$base" "$WORK/files/FILE_$(printf %05d "$n").${base##*.}"
done
echo "bench: $(du -sh "$WORK/files" | cut -f1) in $(find "$WORK/files" -type f | wc -l) files"

"$BUILD_DIR/bench/bench_images" --files-dir="$WORK/files" --work-dir="$WORK" "$@"
