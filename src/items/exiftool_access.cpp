#include "items/exiftool_access.h"

#include <utility>

namespace zelv {

namespace {
TExifToolAccessFactory& Factory() {
  static TExifToolAccessFactory factory;
  return factory;
}
}  // namespace

void SetExifToolAccessFactory(TExifToolAccessFactory factory) { Factory() = std::move(factory); }

std::unique_ptr<TExifToolAccess> CreateExifToolAccess() {
  const TExifToolAccessFactory& factory = Factory();
  return factory ? factory() : nullptr;
}

std::unique_ptr<TExifToolItemRead> TExifToolAccess::CreateItemRead(const TRenInfo&) const { return nullptr; }

bool ExifToolAccessInstalled() { return static_cast<bool>(Factory()); }

}  // namespace zelv
