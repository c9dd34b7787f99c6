#!/usr/bin/env bash
# Benchmarks reading the title, artist and sample rate of 2,000 music files (MP3 with a front
# cover, FLAC with a picture block, Ogg Vorbis, Opus, WAV with LIST INFO and WMA) against
# exiftool -fast and mediainfo over the same files in the same run, and prints the ratios (goal:
# at least 5 times faster than exiftool -fast).
#
#   scripts/bench_audio.sh [benchmark flags]
#
# The 12 base files (two of each kind) are made here with ffmpeg in a temporary folder, copied
# to 2,000 files and removed at the end. ffmpeg, mediainfo and exiftool are installed when
# missing. The release build goes to ${ZELV_BENCH_BUILD_DIR:-build/bench}.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install_packages.sh bench ffmpeg mediainfo libimage-exiftool-perl
bash scripts/deps.sh

BUILD_DIR="${ZELV_BENCH_BUILD_DIR:-build/bench}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELV_BUILD_BENCH=ON \
  -DZELV_BUILD_TESTS=OFF -DZELV_SANITIZE=OFF >/dev/null
cmake --build "$BUILD_DIR" -j "${ZELV_JOBS:-$(nproc)}" --target bench_audio

WORK=$(mktemp -d "${TMPDIR:-/tmp}/zelv-bench-audio.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/base" "$WORK/music"
export TZ=UTC LC_ALL=C

echo "bench: making 2,000 music files in $WORK"
# A noisy picture compresses badly, which gives a front cover of about 130 KB.
ffmpeg -v error -y -f lavfi -i "nullsrc=size=424x424,geq=random(1)*255:128:128" -frames:v 1 -q:v 2 \
  "$WORK/base/cover.jpg"
for i in 0 1; do
  d=$((2 + i)); r=$((44100 - 12100 * i))
  tags=(-metadata "title=Song $i of the bench" -metadata "artist=Bench Band $i" -metadata "album=Bench Album"
    -metadata "track=$((i + 1))/12")
  sine=(-f lavfi -i "sine=frequency=$((440 + 110 * i)):sample_rate=$r:duration=$d")
  ffmpeg -v error -y "${sine[@]}" -i "$WORK/base/cover.jpg" -map 0 -map 1 -c:a libmp3lame -b:a 128k -c:v copy \
    -id3v2_version 3 -metadata:s:v "comment=Cover (front)" "${tags[@]}" "$WORK/base/song_$i.mp3"
  ffmpeg -v error -y "${sine[@]}" -i "$WORK/base/cover.jpg" -map 0 -map 1 -c:a flac -c:v copy \
    -disposition:v attached_pic "${tags[@]}" "$WORK/base/song_$i.flac"
  ffmpeg -v error -y "${sine[@]}" -c:a libvorbis "${tags[@]}" "$WORK/base/song_$i.ogg"
  ffmpeg -v error -y -f lavfi -i "sine=frequency=$((440 + 110 * i)):sample_rate=48000:duration=$d" -c:a libopus \
    "${tags[@]}" "$WORK/base/song_$i.opus"
  ffmpeg -v error -y "${sine[@]}" -c:a pcm_s16le "${tags[@]}" "$WORK/base/song_$i.wav"
  ffmpeg -v error -y "${sine[@]}" -c:a wmav2 "${tags[@]}" "$WORK/base/song_$i.wma"
done
rm "$WORK/base/cover.jpg"
mapfile -t bases < <(find "$WORK/base" -type f | sort)
for n in $(seq 0 1999); do
  base=${bases[$((n % ${#bases[@]}))]}
  cp "$base" "$WORK/music/TRACK_$(printf %05d "$n").${base##*.}"
done
echo "bench: $(du -sh "$WORK/music" | cut -f1) in $(find "$WORK/music" -type f | wc -l) files"

"$BUILD_DIR/bench/bench_audio" --audio-dir="$WORK/music" --work-dir="$WORK" "$@"
