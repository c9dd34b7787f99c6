/*
 * Keeps the one installed factory of ExifTool accesses and supplies the reads and writes an access
 * has unless it overrides them. Both work in two halves: Run does what needs no item, and Store
 * brings the values into the items, falling back on the access's ReadMetadata. They hold the
 * access by reference, so it must outlive them.
 */
#include "items/exiftool_access.h"

#include <exception>
#include <utility>

#include "items/ren_info.h"

namespace zelv {

namespace {
TExifToolAccessFactory& Factory() {
  static TExifToolAccessFactory factory;
  return factory;
}

class TAccessItemWrite : public TExifToolItemWrite {
 public:
  TAccessItemWrite(TExifToolAccess& access, std::string path, std::string tag, std::string value)
      : access_(access), path_(std::move(path)), tag_(std::move(tag)), value_(std::move(value)) {}
  // An exception must not leave Run, which may be on a worker thread. The fresh result has Ran
  // false, so Written() is false and only the message remains.
  void Run() override {
    try {
      result_ = access_.WriteTag(path_, tag_, value_);
    } catch (const std::exception& e) {
      // Not run: the message says why.
      result_ = TExifToolWriteResult();
      result_.Message = e.what();
    }
  }
  const TExifToolWriteResult& Result() const override { return result_; }
  void Store(TRenInfo& item) override {
    // ReadMetadata skips items already read, so without forgetting first the item would keep its
    // values from before the write.
    item.ForgetExifToolValues();
    access_.ReadMetadata({&item});
  }

 private:
  TExifToolAccess& access_;
  const std::string path_, tag_, value_;
  TExifToolWriteResult result_;
};

}  // namespace

std::unique_ptr<TExifToolItemWrite> TExifToolAccess::CreateItemWrite(const TRenInfo& item, const std::string& tag,
                                                                     const std::string& value) {
  return std::make_unique<TAccessItemWrite>(*this, item.FileName, tag, value);
}

namespace {

class TAccessItemsRead : public TExifToolItemsRead {
 public:
  TAccessItemsRead(TExifToolAccess& access, const std::vector<TRenInfo*>& items) : access_(access) {
    // An item that needs no read, or has none of its own, still takes a null slot: Store pairs
    // reads and items by position.
    for (TRenInfo* item : items) reads_.push_back(item && !item->ExifToolLoaded ? access.CreateItemRead(*item) : nullptr);
  }
  void Run() override {
    for (const std::unique_ptr<TExifToolItemRead>& read : reads_)
      if (read) read->Run();
  }
  void Store(const std::vector<TRenInfo*>& items) override {
    std::vector<TRenInfo*> rest;
    for (size_t i = 0; i < items.size() && i < reads_.size(); ++i) {
      TRenInfo* item = items[i];
      // Loaded since the read was made: the newer values stay and this read's result is dropped.
      if (!item || item->ExifToolLoaded) continue;
      if (reads_[i]) {
        reads_[i]->Store(*item);
        // Set only after Store returns: if it raises, the item still counts as unread and can be
        // read again.
        item->ExifToolLoaded = true;
      } else {
        rest.push_back(item);
      }
    }
    if (!rest.empty()) access_.ReadMetadata(rest);
  }

 private:
  TExifToolAccess& access_;
  std::vector<std::unique_ptr<TExifToolItemRead>> reads_;
};

}  // namespace

std::unique_ptr<TExifToolItemsRead> TExifToolAccess::CreateItemsRead(const std::vector<TRenInfo*>& items) {
  return std::make_unique<TAccessItemsRead>(*this, items);
}

void SetExifToolAccessFactory(TExifToolAccessFactory factory) { Factory() = std::move(factory); }

std::unique_ptr<TExifToolAccess> CreateExifToolAccess() {
  const TExifToolAccessFactory& factory = Factory();
  return factory ? factory() : nullptr;
}

// With null here, CreateItemsRead leaves every unread item to ReadMetadata in Store.
std::unique_ptr<TExifToolItemRead> TExifToolAccess::CreateItemRead(const TRenInfo&) const { return nullptr; }

bool ExifToolAccessInstalled() { return static_cast<bool>(Factory()); }

}  // namespace zelv
