// fuzz-corpus: none
// An undo file or the journal a killed batch left, read whole (LoadFromFile) and placed pair by
// pair for the undo window (IndexFromFile): both give the same pairs, or the same error, and
// every placed record reads back as its pair.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "batch/undo_list.h"
#include "fuzz_input_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/zelv-undo-fuzz-" + std::to_string(::getpid()) + ".json";
  if (!zelv::fuzz::WriteInputFile(path, data, size)) return 0;
  zelv::TUndoList loaded;
  std::string loadError;
  try {
    loaded.LoadFromFile(path);
  } catch (const zelv::Exception& e) {
    loadError = "!" + e.Message();
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  struct TPlaced {
    std::string Old, New;
    bool Unconfirmed;
    zelv::TUndoRecordPlace Place;
  };
  std::vector<TPlaced> placed;
  zelv::TUndoList indexed;
  std::string indexError;
  try {
    indexed.IndexFromFile(fd, path, [&](const zelv::TUndoItem* pair, const zelv::TUndoRecordPlace& place) {
      if (!pair) {
        placed.clear();
        return;
      }
      placed.push_back({pair->OldFileName, pair->NewFileName, pair->Unconfirmed, place});
    });
  } catch (const zelv::Exception& e) {
    indexError = "!" + e.Message();
  }
  if (indexError != loadError) __builtin_trap();
  if (loadError.empty()) {
    if (placed.size() != loaded.Items.size() || !indexed.Items.empty()) __builtin_trap();
    if (indexed.UndoType != loaded.UndoType || indexed.BatchMode != loaded.BatchMode) __builtin_trap();
    for (size_t i = 0; i < placed.size(); ++i) {
      const zelv::TUndoItem& item = *loaded.Items[i];
      if (placed[i].Old != item.OldFileName || placed[i].New != item.NewFileName ||
          placed[i].Unconfirmed != item.Unconfirmed)
        __builtin_trap();
      std::string oldName, newName;
      if (!zelv::TUndoList::ReadRecord(fd, placed[i].Place, size, oldName, newName)) __builtin_trap();
      if (oldName != item.OldFileName || newName != item.NewFileName) __builtin_trap();
    }
  }
  ::close(fd);
  return 0;
}
