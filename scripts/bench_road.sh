#!/usr/bin/env bash
# The road of a large folder through the program, timed as whole processes against the
# command-line tools a Linux user already has, in alternating rounds of one run:
#
#   list + test batch   bench_road test (list "*.*", add as the window does, load, one test batch
#                       of "<Name>_<Inc Nr:000001>")   vs  find -print0 | perl rename -0 -n
#   real batch          bench_road real (the same, then the real batch with its undo journal)
#                       vs  a bare rename(2) loop (bench_road rename-loop)  and  mmv
#   renames             bench_road moves: the batch's renames in the folder held open against
#                       renames by path, taking turns in one process
#   photos by date      bench_road real with "<Img DateOriginal:yyyymmdd_hhnnss>" over 2,000
#                       JPEG files   vs  exiv2 -F -r %Y%m%d_%H%M%S rename
#
# It prints the median of each round's ratio (ours / theirs), beside them the median of each step
# that bench_road times inside its process (the real batch split at its first file operation into
# its checks and its operations, with the journal's waits for the disk), and the peak memory per
# item after the test batch.
# scripts/profile_road.sh splits the steps further. bench_road stands for the main window, which
# cannot run headless; bench_ui shows separately that the window adds nothing to the runner.
#
#   scripts/bench_road.sh            100,000 files, 5 rounds
#   ZELV_ROAD_FILES=N ZELV_ROAD_ROUNDS=R scripts/bench_road.sh
#   ZELV_ROAD_BIG=1 scripts/bench_road.sh     also lists + tests 10 times as many files once
#   ZELV_ROAD_CORES=2-7 scripts/bench_road.sh  pins every process of the run to those cores
#                                             (taskset): on a machine that others load, leave
#                                             them the rest
#
# rename, mmv, exiv2, ImageMagick and exiftool are installed when missing. The release build goes
# to ${ZELV_BENCH_BUILD_DIR:-build/bench}; everything else to a temporary folder removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -n "${ZELV_ROAD_CORES:-}" ] && [ -z "${ZELV_ROAD_PINNED:-}" ]; then
  ZELV_ROAD_PINNED=1 exec taskset -c "$ZELV_ROAD_CORES" bash "$0" "$@"
fi

FILES="${ZELV_ROAD_FILES:-100000}"
ROUNDS="${ZELV_ROAD_ROUNDS:-5}"
PHOTOS=2000

bash scripts/install_packages.sh bench rename mmv exiv2 imagemagick libimage-exiftool-perl
bash scripts/deps.sh

source scripts/road_common.sh
road_setup zelv-bench-road

# Milliseconds a command takes, its output discarded.
millis() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 || { echo "bench: failed: $*" >&2; exit 1; }
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f\n", a / b}'; }
seconds() { awk -v ms="$1" 'BEGIN {printf "%.3f", ms / 1000}'; }
median_seconds() { printf '%s\n' "$@" | median | awk '{printf "%.3f", $1 / 1000}'; }
median_of() { printf '%s\n' "$@" | median; }
# A step's seconds on bench_road's last line of phase times, as milliseconds.
step_ms() { awk -v k="$1" '{for (i = 1; i < NF; ++i) if ($i == k) printf "%.0f\n", $(i + 1) * 1000}' "$WORK/last_road.txt"; }

perl_rename() {
  cd "$1" && find . -type f -print0 | rename -0 -n 's/(\.[^.\/]*)\z/sprintf("_%06d%s", ++$::n, $1)/e'
}
mmv_rename() { cd "$1" && mmv '*.txt' '#1_x.txt'; }
exiv2_rename() { cd "$1" && exiv2 -F -r %Y%m%d_%H%M%S rename ./*.jpg; }
road_test() { "$ROAD" test "$1" >"$WORK/last_road.txt"; }
road_real() { "$ROAD" real "$@" >"$WORK/last_road.txt"; }

echo "bench: making $FILES files in $WORK"
mkdir -p "$WORK/list"
"$ROAD" make "$WORK/list" "$FILES"

# ---- list + test batch
declare -a ours_t=() perl_t=() ratio_t=() peak=() find_t=() add_t=() load_t=() test_t=()
for round in $(seq 1 "$ROUNDS"); do
  if [ $((round % 2)) -eq 1 ]; then
    a=$(millis road_test "$WORK/list"); b=$(millis perl_rename "$WORK/list")
  else
    b=$(millis perl_rename "$WORK/list"); a=$(millis road_test "$WORK/list")
  fi
  ours_t+=("$a"); perl_t+=("$b"); ratio_t+=("$(ratio "$a" "$b")")
  peak+=("$(awk '{for (i = 1; i < NF; ++i) if ($i == "peak_bytes_per_item") print $(i + 1)}' "$WORK/last_road.txt")")
  find_t+=("$(step_ms find)"); add_t+=("$(step_ms add)"); load_t+=("$(step_ms load)"); test_t+=("$(step_ms test)")
  echo "round $round  list+test: ours $(seconds "$a") s  perl rename -n $(seconds "$b") s  ($(sed 's/^items [0-9]* //' "$WORK/last_road.txt"))"
done

# ---- real batch
declare -a ours_r=() loop_r=() mmv_r=() ratio_loop=() ratio_mmv=() find_r=() add_r=() load_r=() test_r=() real_r=()
declare -a checks_r=() ops_r=() syncs_r=()
for round in $(seq 1 "$ROUNDS"); do
  for who in ours loop mmv; do mkdir -p "$WORK/real_$who"; "$ROAD" make "$WORK/real_$who" "$FILES"; done
  sync
  if [ $((round % 2)) -eq 1 ]; then order="ours loop mmv"; else order="mmv loop ours"; fi
  for who in $order; do
    case $who in
      ours)
        a=$(millis road_real "$WORK/real_ours")
        find_r+=("$(step_ms find)"); add_r+=("$(step_ms add)"); load_r+=("$(step_ms load)")
        test_r+=("$(step_ms test)"); real_r+=("$(step_ms real)")
        checks_r+=("$(step_ms real_checks)"); ops_r+=("$(step_ms real_ops)")
        syncs_r+=("$(awk '{for (i = 1; i < NF; ++i) if ($i == "syncs") print $(i + 1)}' "$WORK/last_road.txt")") ;;
      loop) b=$(millis "$ROAD" rename-loop "$WORK/real_loop") ;;
      mmv) c=$(millis mmv_rename "$WORK/real_mmv") ;;
    esac
  done
  rm -rf "$WORK/real_ours" "$WORK/real_loop" "$WORK/real_mmv" "$XDG_DATA_HOME"
  ours_r+=("$a"); loop_r+=("$b"); mmv_r+=("$c")
  ratio_loop+=("$(ratio "$a" "$b")"); ratio_mmv+=("$(ratio "$a" "$c")")
  echo "round $round  real: ours $(seconds "$a") s  rename(2) loop $(seconds "$b") s  mmv $(seconds "$c") s"
done

# ---- the batch's renames in the folder held open against renames by path, in one process
mkdir -p "$WORK/moves"
"$ROAD" make "$WORK/moves" "$FILES"
sync
moves_line=$("$ROAD" moves "$WORK/moves")
rm -rf "$WORK/moves"
echo "renames: $moves_line"

# ---- photos by date taken
echo "bench: making $PHOTOS JPEG files"
mkdir -p "$WORK/base"
for i in $(seq 0 19); do echo "$i"; done |
  xargs -P 4 -I{} convert -seed {} -size 1024x768 plasma: -quality 85 "$WORK/base/base_{}.jpg"
for i in $(seq 0 19); do
  exiftool -q -q -overwrite_original -Make="Camera Maker $((i % 4))" -Model="Model $i" \
    -DateTimeOriginal="2021:03:$(printf %02d $((i + 1))) 10:11:$(printf %02d "$i")" \
    -CreateDate="2021:03:$(printf %02d $((i + 1))) 10:11:$(printf %02d "$i")" \
    -ExposureTime=1/250 -FNumber=2.8 -ISO=$((100 * (i + 1))) -XResolution=300 -YResolution=300 \
    -XMP-dc:Title="Picture $i" -IPTC:Keywords=holiday "$WORK/base/base_$i.jpg" >/dev/null
done
declare -a ours_p=() exiv2_p=() ratio_p=()
for round in $(seq 1 "$ROUNDS"); do
  for who in ours exiv2; do mkdir -p "$WORK/photos_$who"; "$ROAD" photos "$WORK/base" "$WORK/photos_$who" "$PHOTOS"; done
  sync
  if [ $((round % 2)) -eq 1 ]; then
    a=$(millis road_real "$WORK/photos_ours" "<Img DateOriginal:yyyymmdd_hhnnss>"); b=$(millis exiv2_rename "$WORK/photos_exiv2")
  else
    b=$(millis exiv2_rename "$WORK/photos_exiv2"); a=$(millis road_real "$WORK/photos_ours" "<Img DateOriginal:yyyymmdd_hhnnss>")
  fi
  if [ "$(find "$WORK/photos_ours" -name 'IMG_*' | wc -l)" -ne 0 ]; then
    echo "bench: photos were left unrenamed" >&2
    exit 1
  fi
  rm -rf "$WORK/photos_ours" "$WORK/photos_exiv2" "$XDG_DATA_HOME"
  ours_p+=("$a"); exiv2_p+=("$b"); ratio_p+=("$(ratio "$a" "$b")")
  echo "round $round  photos: ours $(seconds "$a") s  exiv2 -r $(seconds "$b") s"
done

echo
echo "medians over $ROUNDS rounds, $FILES files (ratio = ours / theirs):"
printf '  list + test batch   ours %s s  perl rename -n %s s  ratio %s  (goal <= 0.75)\n' \
  "$(median_seconds "${ours_t[@]}")" \
  "$(median_seconds "${perl_t[@]}")" \
  "$(median_of "${ratio_t[@]}")"
printf '    inside ours, ms:  listing %s  adding %s  loading %s  test batch %s\n' \
  "$(median_of "${find_t[@]}")" "$(median_of "${add_t[@]}")" "$(median_of "${load_t[@]}")" "$(median_of "${test_t[@]}")"
printf '  real batch          ours %s s  rename(2) loop %s s  ratio %s  (goal <= 1.5)\n' \
  "$(median_seconds "${ours_r[@]}")" \
  "$(median_seconds "${loop_r[@]}")" \
  "$(median_of "${ratio_loop[@]}")"
printf '  real batch          ours %s s  mmv %s s  ratio %s  (goal < 1)\n' \
  "$(median_seconds "${ours_r[@]}")" \
  "$(median_seconds "${mmv_r[@]}")" \
  "$(median_of "${ratio_mmv[@]}")"
printf '    inside ours, ms:  listing %s  adding %s  loading %s  test batch %s  real batch %s\n' \
  "$(median_of "${find_r[@]}")" "$(median_of "${add_r[@]}")" "$(median_of "${load_r[@]}")" \
  "$(median_of "${test_r[@]}")" "$(median_of "${real_r[@]}")"
printf '    real batch, ms:   checks %s  operations %s  journal syncs %s\n' \
  "$(median_of "${checks_r[@]}")" "$(median_of "${ops_r[@]}")" "$(median_of "${syncs_r[@]}")"
printf '  photos by date      ours %s s  exiv2 -r %s s  ratio %s  (goal < 1)\n' \
  "$(median_seconds "${ours_p[@]}")" \
  "$(median_seconds "${exiv2_p[@]}")" \
  "$(median_of "${ratio_p[@]}")"
printf '  peak memory after the test batch: %s bytes per item (goal <= 1024)\n' "$(median_of "${peak[@]}")"
printf '  renames in the folder held open / by path: %s (one process, blocks of 1,000 taking turns)\n' \
  "$(awk '{for (i = 1; i < NF; ++i) if ($i == "ratio") print $(i + 1)}' <<<"$moves_line")"

if [ -n "${ZELV_ROAD_BIG:-}" ]; then
  big=$((FILES * 10))
  echo "bench: making $big files"
  mkdir -p "$WORK/big"
  "$ROAD" make "$WORK/big" "$big"
  a=$(millis road_test "$WORK/list"); b=$(millis road_test "$WORK/big")
  echo "  list + test batch of $big files: $(seconds "$b") s, $(ratio "$b" "$a") times $FILES files (goal <= 11)"
fi
