// Items for method tests: made in memory (no file is touched), their new names starting as the
// given names, with the new names and statuses of the whole list as one text each.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "items/ren_info.h"
#include "methods/batch_method.h"

namespace zelv::test {

// An item as the batch runner's reset leaves it: new name = old name, status 100.
inline std::unique_ptr<TRenInfo> MakeItem(const std::string& name, bool isFile = true, int32_t status = stOK) {
  auto item = std::make_unique<TRenInfo>("/tmp/x/" + name, isFile);
  item->NewName = name;
  item->NewPath = item->Path;
  item->SetError(status);
  return item;
}


class TMethodItems {
public:
  explicit TMethodItems(std::string folder = "/tmp/items/") : folder_(std::move(folder)) {}

  TRenInfo& Add(const std::string& name, bool isFile = true) {
    owned_.push_back(std::make_unique<TRenInfo>(folder_ + name, isFile));
    TRenInfo& item = *owned_.back();
    item.NewName = name;
    item.NewPath = item.Path;
    list_.push_back(&item);
    return item;
  }
  const TRenInfoList& List() const { return list_; }
  // "name1|name2|..."
  std::string NewNames() const {
    std::string out;
    for (const TRenInfo* item : list_) out += (out.empty() ? "" : "|") + item->NewName;
    return out;
  }
  // "100|116|..."
  std::string Statuses() const {
    std::string out;
    for (const TRenInfo* item : list_) out += (out.empty() ? "" : "|") + std::to_string(item->ErrorCode);
    return out;
  }

private:
  std::string folder_;
  std::vector<std::unique_ptr<TRenInfo>> owned_;
  TRenInfoList list_;
};

// A test fixture owning its items in items_, with the same views of the list.
class TMethodItemsTest : public testing::Test {
protected:
  TRenInfoList List() const {
    TRenInfoList list;
    for (const auto& item : items_) list.push_back(item.get());
    return list;
  }
  std::string NewNames() const {
    std::string out;
    for (const auto& item : items_) out += (out.empty() ? "" : "|") + item->NewName;
    return out;
  }
  std::string Statuses() const {
    std::string out;
    for (const auto& item : items_) out += (out.empty() ? "" : "|") + std::to_string(item->ErrorCode);
    return out;
  }

  std::vector<std::unique_ptr<TRenInfo>> items_;
};

}  // namespace zelv::test
