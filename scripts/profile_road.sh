#!/usr/bin/env bash
# Where the time of bench_road's road goes inside the process: perf samples the release build
# over one test run and one real run of a folder of 100,000 files and adds the samples up by
# the functions that make each step. bench_road itself times only the whole steps (listing,
# adding, loading, test batch, real batch); this splits adding and the real batch further.
#
#   scripts/profile_road.sh              100,000 files
#   ZELV_ROAD_FILES=N scripts/profile_road.sh
#
# The figures are milliseconds of CPU (perf's cpu-clock, so waits on the disk are not in them)
# with perf's own cost inside; the syncs' waits come from perf trace's count of the system calls
# of a second real run. Shares matter more than the absolute milliseconds. perf is installed
# when missing; its files go to a temporary folder removed at the end (ZELV_PROFILE_KEEP=1 keeps
# it and says where).
set -euo pipefail
cd "$(dirname "$0")/.."

FILES="${ZELV_ROAD_FILES:-100000}"

command -v perf >/dev/null || bash scripts/install_packages.sh profile linux-perf
bash scripts/deps.sh

source scripts/road_common.sh
road_setup zelv-profile-road

fresh() { rm -rf "$1"; mkdir -p "$1"; "$ROAD" make "$1" "$FILES"; sync; }

# The stacks are unwound from DWARF: glibc has no frame pointers, and malloc's callers matter.
record() {
  local mode=$1
  fresh "$WORK/$mode"
  perf record -q -e cpu-clock -F 1000 --call-graph dwarf,16384 -o "$WORK/$mode.data" -- \
    "$ROAD" "$mode" "$WORK/$mode" >"$WORK/$mode.times" 2>/dev/null
  perf report -i "$WORK/$mode.data" --children --sort symbol -g none --stdio -t '|' 2>/dev/null |
    grep -v '^#' | grep '|' >"$WORK/$mode.report"
  perf report -i "$WORK/$mode.data" --stdio -g none --sort pid 2>/dev/null |
    awk '/Event count/ {print $NF / 1000000}' >"$WORK/$mode.total_ms"
}

# CPU milliseconds of a function and all it called, in a run ("-" when it never showed).
ms() {
  awk -F'|' -v sym="$2" -v total="$(cat "$WORK/$1.total_ms")" '
    { name = $3; sub(/^\[[.k]\] /, "", name); sub(/ +$/, "", name) }
    name == sym { pct = $1; sub(/%/, "", pct); printf "%.0f\n", pct * total / 100; found = 1; exit }
    END { if (!found) print "-" }' "$WORK/$1.report"
}
line() { printf '  %-44s %6s ms\n' "$1" "$2"; }
diff_ms() { awk -v a="$1" -v b="$2" 'BEGIN {print (a == "-" ? 0 : a) - (b == "-" ? 0 : b)}'; }

record test
record real

echo "CPU by step, $FILES files (bench_road's own times: $(sed 's/ listed_bytes.*//' "$WORK/real.times"))"
echo "test run, $(cat "$WORK/test.total_ms") ms of CPU in all:"
line "listing (FindFiles)" "$(ms test zelv::FindFiles)"
line "adding, the window's thread (AddPathsToList)" "$(ms test zelv::AddPathsToList)"
made=$(ms test "zelv::(anonymous namespace)::AddLookedUpPath")
structures=$(ms test zelv::TBatchList::Add)
line "  making items (AddLookedUpPath less Add)" "$(diff_ms "$made" "$structures")"
line "    of which TRenInfo's constructor" "$(ms test zelv::TRenInfo::TRenInfo)"
line "  the list's structures (TBatchList::Add)" "$structures"
line "adding, look-ups on the worker (StatPathRange)" "$(ms test "zelv::platform::(anonymous namespace)::StatPathRange")"
line "  of which statx" "$(ms test statx)"
line "page faults, all threads" "$(ms test asm_exc_page_fault)"
line "test batch (TBatchRunner::RunSteps)" "$(ms test zelv::TBatchRunner::RunSteps)"
line "  methods (TBatchMethod::Execute)" "$(ms test zelv::TBatchMethod::Execute)"
line "  first pass" "$(ms test zelv::TBatchRunner::FirstPass)"
line "  per-item checks (CheckItem)" "$(ms test zelv::TBatchRunner::CheckItem)"

echo "real run (test batch, then real batch), $(cat "$WORK/real.total_ms") ms of CPU in all:"
line "operations, own thread (OperateInOrder)" "$(ms real "zelv::(anonymous namespace)::OperateInOrder")"
line "  renames (FileOperation)" "$(ms real zelv::FileOperation)"
line "    of which renameat2" "$(ms real __GI___renameat2)"
line "  journal: blocks announced (BeginBlock)" "$(ms real zelv::TUndoJournal::BeginBlock)"
line "  journal: ends (TUndoJournal::End)" "$(ms real zelv::TUndoJournal::End)"
# The journal is the undo file; the whole list is written only when the journal lost a record.
line "  undo list saved (TUndoList::SaveToFile)" "$(ms real zelv::TUndoList::SaveToFile)"
line "outcomes onto the items (PerformOperations)" "$(ms real zelv::TBatchRunner::PerformOperations)"
line "methods, both batches (TBatchMethod::Execute)" "$(ms real zelv::TBatchMethod::Execute)"
line "per-item checks, both batches (CheckItem)" "$(ms real zelv::TBatchRunner::CheckItem)"
line "first pass, both batches" "$(ms real zelv::TBatchRunner::FirstPass)"

# The waits: how many syncs and renames the real batch makes and how long they took (traced, so
# each call costs a little more than untraced).
fresh "$WORK/traced"
perf trace -s -o "$WORK/trace.txt" -- "$ROAD" real "$WORK/traced" >/dev/null 2>&1
echo "system calls of a traced real run (calls, total ms, all threads):"
awk '$1 ~ /^(fdatasync|fsync|renameat2|rename|statx|write|getdents64)$/ {calls[$1] += $2; msec[$1] += $4}
     END {for (c in calls) printf "  %-12s %7d calls %9.1f ms\n", c, calls[c], msec[c]}' "$WORK/trace.txt" | sort -k4 -gr
