#!/usr/bin/env bash
# Benchmarks the ExifTool bridge and reverse geocoding against their baselines in the same run
# (bench/exiftool_bench.cpp says which) and prints the ratios.
#
#   scripts/bench_exiftool.sh [benchmark flags]
#
# 2,000 JPEG files with EXIF, GPS, XMP and IPTC are made here with ImageMagick and exiftool in a
# temporary folder and removed at the end. The release build goes to
# ${ZELV_BENCH_BUILD_DIR:-build/bench}.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install_packages.sh bench imagemagick libimage-exiftool-perl curl
bash scripts/deps.sh

BUILD_DIR="${ZELV_BENCH_BUILD_DIR:-build/bench}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELV_BUILD_BENCH=ON \
  -DZELV_BUILD_TESTS=OFF -DZELV_SANITIZE=OFF >/dev/null
cmake --build "$BUILD_DIR" -j "${ZELV_JOBS:-$(nproc)}" --target bench_exiftool

WORK=$(mktemp -d "${TMPDIR:-/tmp}/zelv-bench-exiftool.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/base" "$WORK/photos"
export TZ=UTC LC_ALL=C

echo "bench: making 2,000 JPEG files in $WORK"
for i in $(seq 0 19); do
  convert -seed "$i" -size 320x240 plasma: -quality 85 "$WORK/base/base_$i.jpg"
  exiftool -q -q -overwrite_original -Make="Camera Maker $((i % 4))" -Model="Model $i" \
    -DateTimeOriginal="2021:03:$(printf %02d $((i + 1))) 10:11:12" -ISO=$((100 * (i + 1))) \
    -GPSLatitude=52.37 -GPSLatitudeRef=N -GPSLongitude=4.89 -GPSLongitudeRef=E \
    -XMP-dc:Title="Picture $i" -XMP-dc:Subject=holiday -IPTC:Keywords=holiday -IPTC:City=Amsterdam \
    "$WORK/base/base_$i.jpg" >/dev/null
done
for n in $(seq 0 1999); do
  cp "$WORK/base/base_$((n % 20)).jpg" "$WORK/photos/IMG_$(printf %05d "$n").jpg"
done

"$BUILD_DIR/bench/bench_exiftool" --jpeg-dir="$WORK/photos" "$@"
