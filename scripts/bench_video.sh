#!/usr/bin/env bash
# Benchmarks reading the duration, picture size, frame rate and date of 2,000 video files (1,000
# MP4 and 1,000 MKV) against mediainfo and exiftool -fast over the same files in the same run,
# and prints the ratios (goal: at least 10 times faster than the faster of the two). Also
# reports how little of a 4 GiB sparse MP4 and MKV the readers take.
#
#   scripts/bench_video.sh [benchmark flags]
#
# The clips are made here with ffmpeg in a temporary folder (10 MP4 clips with H.264 + AAC and
# the movie box at the end, as ffmpeg writes it, and 10 MKV clips, 100 copies each) and removed
# at the end. ffmpeg, mediainfo and exiftool are installed when missing. The release build goes
# to ${ZELV_BENCH_BUILD_DIR:-build/bench}.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install_packages.sh bench ffmpeg mediainfo libimage-exiftool-perl
bash scripts/deps.sh

BUILD_DIR="${ZELV_BENCH_BUILD_DIR:-build/bench}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELV_BUILD_BENCH=ON \
  -DZELV_BUILD_TESTS=OFF -DZELV_SANITIZE=OFF >/dev/null
cmake --build "$BUILD_DIR" -j "${ZELV_JOBS:-$(nproc)}" --target bench_video

WORK=$(mktemp -d "${TMPDIR:-/tmp}/zelv-bench-video.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/base" "$WORK/videos"
export TZ=UTC LC_ALL=C

echo "bench: making 2,000 video files in $WORK"
for i in $(seq 0 9); do
  echo "$i"
done | xargs -P "$(nproc)" -I{} bash -c '
  i={}; w=$((160 + 16 * i)); h=$((120 + 8 * i)); d=$((1 + i))
  ffmpeg -v error -y -f lavfi -i "testsrc=size=${w}x${h}:rate=25:duration=$d" \
    -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=$d" -c:v libx264 -preset ultrafast \
    -c:a aac -b:a 64k -metadata creation_time=2024-01-$(printf %02d $((i + 1)))T10:11:12Z "$0/base/clip_$i.mp4"
  ffmpeg -v error -y -f lavfi -i "testsrc=size=${w}x${h}:rate=30:duration=$d" \
    -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=$d" -c:v libx264 -preset ultrafast \
    -c:a aac -b:a 64k "$0/base/clip_$i.mkv"
' "$WORK"
for n in $(seq 0 999); do
  cp "$WORK/base/clip_$((n % 10)).mp4" "$WORK/videos/MOV_$(printf %05d "$n").mp4"
  cp "$WORK/base/clip_$((n % 10)).mkv" "$WORK/videos/MKV_$(printf %05d "$n").mkv"
done
echo "bench: $(du -sh "$WORK/videos" | cut -f1) in $(find "$WORK/videos" -type f | wc -l) files"

"$BUILD_DIR/bench/bench_video" --video-dir="$WORK/videos" --work-dir="$WORK" "$@"
