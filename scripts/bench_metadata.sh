#!/usr/bin/env bash
# Benchmarks reading the EXIF date taken of 2,000 JPEG files against Debian's exiv2 over the
# same files in the same run, and prints the ratio (goal: at least 2 times faster).
#
#   scripts/bench_metadata.sh [benchmark flags]
#
# The photos are made here with ImageMagick and exiftool in a temporary folder (20 different
# 1024 by 768 pictures with typical camera metadata, 100 copies each) and removed at the end.
# exiv2, ImageMagick and exiftool are installed when missing. The release build goes to
# ${ZELV_BENCH_BUILD_DIR:-build/bench}.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install_packages.sh bench exiv2 imagemagick libimage-exiftool-perl
bash scripts/deps.sh

BUILD_DIR="${ZELV_BENCH_BUILD_DIR:-build/bench}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELV_BUILD_BENCH=ON \
  -DZELV_BUILD_TESTS=OFF -DZELV_SANITIZE=OFF >/dev/null
cmake --build "$BUILD_DIR" -j "${ZELV_JOBS:-$(nproc)}" --target bench_metadata

WORK=$(mktemp -d "${TMPDIR:-/tmp}/zelv-bench-jpeg.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/base" "$WORK/photos"
export TZ=UTC LC_ALL=C

echo "bench: making 2,000 JPEG files in $WORK"
convert -size 160x120 plasma: -seed 7 -quality 75 "$WORK/thumb.jpg"
for i in $(seq 0 19); do
  echo "$i"
done | xargs -P "$(nproc)" -I{} convert -seed {} -size 1024x768 plasma: -quality 85 "$WORK/base/base_{}.jpg"
for i in $(seq 0 19); do
  args=(-Make="Camera Maker $((i % 4))" -Model="Model $i" -Software="Firmware 1.$i"
        -DateTimeOriginal="2021:03:$(printf %02d $((i + 1))) 10:11:$(printf %02d $i)"
        -CreateDate="2021:03:$(printf %02d $((i + 1))) 10:11:$(printf %02d $i)"
        -ExposureTime=1/250 -FNumber=2.8 -ISO=$((100 * (i + 1))) -FocalLength=50 -Flash=16
        -XResolution=300 -YResolution=300 -ResolutionUnit=inches -Orientation#=1
        -GPSLatitude=52.37 -GPSLatitudeRef=N -GPSLongitude=4.89 -GPSLongitudeRef=E)
  # Half of them as an editor leaves them: an EXIF thumbnail, XMP and IPTC.
  if [ $((i % 2)) -eq 0 ]; then
    args+=("-ThumbnailImage<=$WORK/thumb.jpg" -XMP-dc:Title="Picture $i" -XMP-dc:Subject=holiday
           -IPTC:Keywords=holiday -IPTC:City=Amsterdam)
  fi
  exiftool -q -q -overwrite_original "${args[@]}" "$WORK/base/base_$i.jpg" >/dev/null
done
for n in $(seq 0 1999); do
  cp "$WORK/base/base_$((n % 20)).jpg" "$WORK/photos/IMG_$(printf %05d "$n").jpg"
done
echo "bench: $(du -sh "$WORK/photos" | cut -f1) in $(find "$WORK/photos" -type f | wc -l) files"

"$BUILD_DIR/bench/bench_metadata" --jpeg-dir="$WORK/photos" "$@"
