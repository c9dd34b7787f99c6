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
}  // namespace

void SetExifToolAccessFactory(TExifToolAccessFactory factory) { Factory() = std::move(factory); }

std::unique_ptr<TExifToolAccess> CreateExifToolAccess() {
  const TExifToolAccessFactory& factory = Factory();
  return factory ? factory() : nullptr;
}

std::unique_ptr<TExifToolItemRead> TExifToolAccess::CreateItemRead(const TRenInfo&) const { return nullptr; }

bool ExifToolAccessInstalled() { return static_cast<bool>(Factory()); }

}  // namespace zelv
