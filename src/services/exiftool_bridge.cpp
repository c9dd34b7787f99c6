/*
 * Decides which items ExifTool may be offered, runs it and puts its values or its failure into the
 * items. The helper classes split the work in two: Run calls ExifTool and keeps the outcome in the
 * helper's own fields, and Store then moves that outcome into the items, so Run has to come first.
 * A missing ExifTool caught in Run is raised by Store as EExifToolError. ReadMetadata does both
 * halves in one call on the bridge's own util_. The read paths end in StoreValues or StoreFailure,
 * which set the same flags on the item.
 */
#include "services/exiftool_bridge.h"

#include "items/metadata_store.h"
#include "items/ren_info.h"
#include "metadata/base/meta_data.h"
#include "platform/paths.h"

namespace zelv {

bool IsExifToolReadable(const TRenInfo& item) {
  // A size of -1 is let through, while 0 and other negative sizes are refused.
  if (!item.IsFile || (item.Size <= 0 && item.Size != -1)) return false;
  const std::string& ext = item.ExtLower;
  if (ext.empty() || !TExifToolUtil::IsReadableExtension(ext)) return false;
  // The test is on the last part of the path, so a folder whose name begins with "-" or "." does
  // not rule its files out.
  const std::string name = platform::ExtractFileName(item.FileName);
  return !name.empty() && name[0] != '-' && name[0] != '.';
}

namespace {

// What an item keeps of a file's ExifTool values; its reader gets them too when ExifTool is the
// only reader of its type. They count in the list's metadata budget with the rest of the item's
// values, and a file whose values were not all kept says so, as any reader's would.
void StoreValues(TRenInfo& item, TExifToolValues&& values) {
  item.ExifToolLoaded = true;
  item.ExifToolFailure.clear();
  if (item.ExifToolUnanswered) item.ExifToolUnanswered = false;
  TMetaDataDictionary& dict = item.ExifToolValues();
  // The dictionary is replaced as a whole below, so its file types are saved here and put back.
  const TMetaFileTypes types = dict.FileTypes;
  // The values read before go: whoever shows them must not read them any more.
  MetadataStore().Changed(item);
  // A fresh dictionary keeps names from an earlier read from mixing with the new ones.
  dict = TMetaDataDictionary();
  dict.FileTypes = types;
  // Null when another reader handles the type too; the values then go into the ExifTool dictionary
  // alone.
  TMetaData* reader = item.HasExifToolOnlyReader() ? item.MetaReader.get() : nullptr;
  bool cut = false;
  {
    // The names of one file's output count against the caps of one file.
    const TMetaFileRead read;
    for (auto& [name, value] : values) {
      dict.AddValue(name, value);
      if (reader) reader->AddValue(name, value);
    }
    // Asked inside the block, because read ends with it and the note below is written after that.
    cut = read.Cut();
  }
  // Outside the reading, so that the note is kept whatever the budget holds.
  if (cut) {
    dict.SetValue(kMetaReadCutName, kMetaReadCutText);
    if (reader) {
      reader->ReadCut = true;
      reader->Values.SetValue(kMetaReadCutName, kMetaReadCutText);
    }
  }
  // Comes after the note has been added, so that the note is in place when the item's metadata is
  // counted.
  item.CountMetadata();
}

// ExifTool gave nothing for the file: the reason is kept and shown while nothing worse is.
void StoreFailure(TRenInfo& item, const TExifToolFileResult& result) {
  const std::string& detail = result.Detail;
  // A failed item counts as loaded as well, so ReadMetadata and TBridgeItemsRead pass over it
  // afterwards.
  item.ExifToolLoaded = true;
  item.ExifToolFailure = detail;
  item.ExifToolUnanswered = result.Unanswered;
  // A status of 101 or more stays as it is: an item already at 119 keeps that code and message,
  // and the ExifTool reason is then found in ExifToolFailure.
  if (item.ErrorCode < 101) {
    item.SetError(stExifToolError);
    item.ErrorMessage = detail;
  }
}

// Reads one file with a TExifToolUtil made inside Run. The path is copied at construction, so Run
// does not touch the item; the item is needed again in Store.
class TBridgeItemRead : public TExifToolItemRead {
 public:
  explicit TBridgeItemRead(std::string path) : path_(std::move(path)) {}
  void Run() override {
    try {
      TExifToolUtil util;
      const std::vector<TExifToolFileResult> results =
          util.ReadFiles({path_}, [this](size_t, TExifToolValues&& values) { values_ = std::move(values); });
      if (!results.empty()) result_ = results[0];
    } catch (const EExifToolNotFound& e) {
      // Kept apart from other failures: Store raises this one to its caller, while the rest become
      // the item's own failure.
      notFound_ = e.what();
    } catch (const std::exception& e) {
      result_.Detail = e.what();
      result_.Unanswered = true;
    }
  }
  void Store(TRenInfo& item) override {
    // Raised before the item is touched, so it stays unread and can be tried again.
    if (!notFound_.empty()) throw EExifToolError(notFound_);
    // The values are moved out, so one Run serves one Store.
    if (result_.Read)
      StoreValues(item, std::move(values_));
    else
      StoreFailure(item, result_);
  }

 private:
  const std::string path_;
  TExifToolValues values_;
  TExifToolFileResult result_;
  std::string notFound_;
};

// Reads many files in one run. The constructor sorts list positions into offered and not offered:
// for a null, a.jpg, a folder and b.jpg, paths_ holds the two files, indices_ holds 1 and 3, and
// unread_ holds 2. Store is given the list again and finds items by position, so the list must
// keep its order between the two.
class TBridgeItemsRead : public TExifToolItemsRead {
 public:
  explicit TBridgeItemsRead(const std::vector<TRenInfo*>& items) {
    for (size_t i = 0; i < items.size(); ++i) {
      const TRenInfo* item = items[i];
      if (!item || item->ExifToolLoaded) continue;
      if (IsExifToolReadable(*item)) {
        paths_.push_back(item->ShortFileName());
        indices_.push_back(i);
      } else {
        unread_.push_back(i);
      }
    }
    // Sized in advance, because the callback in Run assigns by index.
    values_.resize(paths_.size());
  }
  void Run() override {
    // With no file to offer, no ExifTool is started and none can be missing; Store still marks the
    // items in unread_.
    if (paths_.empty()) return;
    try {
      TExifToolUtil util;
      results_ = util.ReadFiles(paths_, [this](size_t i, TExifToolValues&& values) { values_[i] = std::move(values); });
    } catch (const EExifToolNotFound& e) {
      notFound_ = e.what();
    } catch (const std::exception& e) {
      // results_ is assigned only when ReadFiles returns, so after an exception it is still empty
      // and Store gives this reason to each offered item not loaded meanwhile.
      failure_ = e.what();
    }
  }
  void Store(const std::vector<TRenInfo*>& items) override {
    if (!notFound_.empty()) throw EExifToolError(notFound_);
    for (size_t i : unread_)
      if (i < items.size() && items[i]) items[i]->ExifToolLoaded = true;  // never offered to ExifTool
    // n counts the offered files and i is the item's place in the list; paths_, indices_, values_
    // and results_ share n.
    for (size_t n = 0; n < indices_.size(); ++n) {
      const size_t i = indices_[n];
      TRenInfo* item = i < items.size() ? items[i] : nullptr;
      // Read meanwhile by someone else: those values are the newer ones.
      if (!item || item->ExifToolLoaded) continue;
      if (n < results_.size() && results_[n].Read) {
        StoreValues(*item, std::move(values_[n]));
      } else {
        TExifToolFileResult result = n < results_.size() ? results_[n] : TExifToolFileResult();
        // No result for this file means that the run broke off, so one is made up from the run's
        // failure and marked unanswered.
        if (n >= results_.size()) {
          result.Detail = failure_;
          result.Unanswered = true;
        }
        StoreFailure(*item, result);
      }
    }
  }

 private:
  std::vector<std::string> paths_;
  std::vector<size_t> indices_, unread_;
  std::vector<TExifToolValues> values_;
  std::vector<TExifToolFileResult> results_;
  std::string notFound_, failure_;
};

TExifToolWriteResult WriteResultOf(const TExifToolWriteOutcome& outcome) {
  TExifToolWriteResult result;
  result.Ran = outcome.Ran;
  result.ExitCode = outcome.ExitCode;
  result.Message = outcome.Message;
  result.CountMismatch = outcome.CountMismatch;
  result.ValueDiffers = outcome.ValueDiffers;
  return result;
}

// Writes one tag and reads the file back. What it needs of the item is copied at construction, so
// Run works without the item.
class TBridgeItemWrite : public TExifToolItemWrite {
 public:
  TBridgeItemWrite(TExifToolUtil& util, const TRenInfo& item, std::string tag, std::string value)
      : util_(util),
        path_(item.FileName),
        readPath_(item.ShortFileName()),
        readable_(IsExifToolReadable(item)),
        tag_(std::move(tag)),
        value_(std::move(value)) {}
  void Run() override {
    try {
      result_ = WriteResultOf(util_.WriteTag(path_, tag_, value_));
    } catch (const std::exception& e) {
      // Starts from an empty result, so that only the message describes a write that threw.
      result_ = TExifToolWriteResult();
      result_.Message = e.what();
    }
    // The file may have changed even when the write is not confirmed: it is read back whatever
    // the write's outcome.
    if (!readable_) return;
    try {
      const std::vector<TExifToolFileResult> results =
          util_.ReadFiles({readPath_}, [this](size_t, TExifToolValues&& values) { values_ = std::move(values); });
      if (!results.empty()) read_ = results[0];
    } catch (const EExifToolNotFound& e) {
      // A read-back that fails leaves the write's result_ alone; the two outcomes are reported
      // separately, through Result and Store.
      notFound_ = e.what();
    } catch (const std::exception& e) {
      read_.Detail = e.what();
      read_.Unanswered = true;
    }
  }
  const TExifToolWriteResult& Result() const override { return result_; }
  void Store(TRenInfo& item) override {
    // Done before anything can throw, so that values from before the write are dropped even when
    // ExifTool has gone missing.
    item.ForgetExifToolValues();
    if (!notFound_.empty()) throw EExifToolError(notFound_);
    if (!readable_)
      item.ExifToolLoaded = true;  // never offered to ExifTool
    else if (read_.Read)
      StoreValues(item, std::move(values_));
    else
      StoreFailure(item, read_);
  }

 private:
  // Borrowed from the bridge, which must outlive this object.
  TExifToolUtil& util_;
  const std::string path_, readPath_;
  const bool readable_;
  const std::string tag_, value_;
  TExifToolWriteResult result_;
  TExifToolValues values_;
  TExifToolFileResult read_;
  std::string notFound_;
};

}  // namespace

std::unique_ptr<TExifToolItemWrite> TExifToolBridge::CreateItemWrite(const TRenInfo& item, const std::string& tag,
                                                                     const std::string& value) {
  return std::make_unique<TBridgeItemWrite>(util_, item, tag, value);
}

std::unique_ptr<TExifToolItemsRead> TExifToolBridge::CreateItemsRead(const std::vector<TRenInfo*>& items) {
  return std::make_unique<TBridgeItemsRead>(items);
}

std::unique_ptr<TExifToolItemRead> TExifToolBridge::CreateItemRead(const TRenInfo& item) const {
  // Callers must expect null for an item that ExifTool is not offered.
  if (!IsExifToolReadable(item)) return nullptr;
  return std::make_unique<TBridgeItemRead>(item.ShortFileName());
}

void TExifToolBridge::ReadMetadata(const std::vector<TRenInfo*>& items) {
  // Checked before the loop, which already marks items as loaded.
  if (!util_.ExeExists()) throw EExifToolError("ExifTool not found (" + util_.ExePath + ")");
  std::vector<std::string> paths;
  std::vector<TRenInfo*> run;
  for (TRenInfo* item : items) {
    if (!item || item->ExifToolLoaded) continue;
    if (IsExifToolReadable(*item)) {
      paths.push_back(item->ShortFileName());
      run.push_back(item);
    } else {
      item->ExifToolLoaded = true;  // never offered to ExifTool
    }
  }
  if (run.empty()) return;
  std::vector<TExifToolFileResult> results;
  try {
    // Values are stored while the run is still going, file by file; run and paths were filled
    // together, so i means the same file in both.
    results = util_.ReadFiles(paths, [&](size_t i, TExifToolValues&& values) { StoreValues(*run[i], std::move(values)); });
  } catch (const EExifToolNotFound& e) {
    throw EExifToolError(e.what());
  }
  // Failures are stored after the run, and this relies on one result for each path, in the order
  // of paths.
  for (size_t i = 0; i < run.size(); ++i) {
    if (!results[i].Read) StoreFailure(*run[i], results[i]);
  }
}

bool TExifToolBridge::IsReadable(const TRenInfo& item) const { return IsExifToolReadable(item); }

bool TExifToolBridge::IsWritableExtension(const std::string& extensionWithDot) const {
  return TExifToolUtil::IsWritableExtension(extensionWithDot);
}

std::vector<std::string> TExifToolBridge::GetWritableTags() const { return TExifToolUtil::GetWritableTags(); }

TExifToolWriteResult TExifToolBridge::WriteTag(const std::string& path, const std::string& tag,
                                               const std::string& value) {
  try {
    // Only a missing ExifTool changes its exception type here; other exceptions pass through
    // unchanged.
    return WriteResultOf(util_.WriteTag(path, tag, value));
  } catch (const EExifToolNotFound& e) {
    throw EExifToolError(e.what());
  }
}

}  // namespace zelv
