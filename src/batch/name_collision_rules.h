// Name-collision rules: what the batch does when an item's new full path is already taken, by a
// file on disk that stays there or by another item of the batch. Seven rules: fail (default),
// ignore the later clashing items, append a counted number, counted letters, the image's
// sub-second, a tag pattern, or replace the name by a tag pattern.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/lang.h"

namespace zelv {

class TBatchList;
class TRenInfo;

class TNameCollisionRule {
public:
  TNameCollisionRule();
  virtual ~TNameCollisionRule() = default;
  TNameCollisionRule(const TNameCollisionRule&) = delete;
  TNameCollisionRule& operator=(const TNameCollisionRule&) = delete;

  TBatchList* Items = nullptr;  // the list of the running batch (not owned)
  std::string Separator;        // "_" after construction
  std::string Pattern;
  std::string StartValue;
  std::string Id;

  // Changes the clashing item at position index of Items, and for the walking rules the later
  // items with the same new path, so that the clash goes away. Only checked items whose status
  // is OK are changed, and no error status is ever turned into OK.
  void Resolve(TRenInfo& item, int32_t index);
  // The same, but the walking rules look only at candidates: the items that may share the
  // clashing item's new path, in ascending list position (the batch runner passes the items of
  // one clash group so that a rule never walks the whole list).
  virtual void ResolveAmong(TRenInfo& item, int32_t index, const std::vector<TRenInfo*>& candidates) = 0;
  // Whether Resolve may change names at all, and whether it changes items other than the
  // clashing one (the runner re-indexes only what a rule can have changed).
  virtual bool ChangesNames() const { return true; }
  virtual bool Walks() const { return false; }
  // 1..7 in table order; 0 in the base.
  virtual int32_t GetRuleNumber() const { return 0; }
  // Once per run, after Items is set.
  virtual void Prepare() {}
};

class TNameCollisionRuleFail : public TNameCollisionRule {
public:
  void ResolveAmong(TRenInfo&, int32_t, const std::vector<TRenInfo*>&) override {}
  bool ChangesNames() const override { return false; }
  int32_t GetRuleNumber() const override { return 1; }
};

class TNameCollisionRuleIgnore : public TNameCollisionRule {
public:
  void ResolveAmong(TRenInfo& item, int32_t index, const std::vector<TRenInfo*>& candidates) override;
  bool Walks() const override { return true; }
  int32_t GetRuleNumber() const override { return 2; }
};

class TNameCollisionRuleAppendNumber : public TNameCollisionRule {
public:
  int32_t Counter = 1;
  int32_t Digits = 3;
  std::string NumberFormat;
  void ResolveAmong(TRenInfo& item, int32_t index, const std::vector<TRenInfo*>& candidates) override;
  bool Walks() const override { return true; }
  int32_t GetRuleNumber() const override { return 3; }
  void Prepare() override;
};

class TNameCollisionRuleAppendCharacter : public TNameCollisionRule {
public:
  bool LowerCaseLetters = false;
  int32_t Counter = 1;
  void ResolveAmong(TRenInfo& item, int32_t index, const std::vector<TRenInfo*>& candidates) override;
  bool Walks() const override { return true; }
  int32_t GetRuleNumber() const override { return 4; }
  void Prepare() override;
};

class TNameCollisionRuleAppendImgSubsec : public TNameCollisionRule {
public:
  void ResolveAmong(TRenInfo& item, int32_t index, const std::vector<TRenInfo*>& candidates) override;
  bool Walks() const override { return true; }
  int32_t GetRuleNumber() const override { return 5; }
};

class TNameCollisionRuleAppendPattern : public TNameCollisionRule {
public:
  void ResolveAmong(TRenInfo& item, int32_t index, const std::vector<TRenInfo*>& candidates) override;
  int32_t GetRuleNumber() const override { return 6; }
};

class TNameCollisionRuleNewName : public TNameCollisionRule {
public:
  void ResolveAmong(TRenInfo& item, int32_t index, const std::vector<TRenInfo*>& candidates) override;
  int32_t GetRuleNumber() const override { return 7; }
};

using TNameCollisionRuleCreator = std::unique_ptr<TNameCollisionRule> (*)();

struct TNameCollisionRuleInfo {
  std::string Caption;
  std::string Id;
  TNameCollisionRuleCreator RuleClass = nullptr;
  int32_t Number = 0;  // 1..7
};

class TNameCollisionRuleManager {
public:
  TNameCollisionRuleManager();

  std::vector<TNameCollisionRuleInfo> Rules;  // the seven rows in table order
  std::string Separator;
  std::string Pattern;
  std::string StartValue;

  // A new rule of the row, with the row's id and the manager's separator, pattern and start value.
  std::unique_ptr<TNameCollisionRule> CreateRule(int32_t row) const;
  // The row of the lower-cased id; row 0 ("fail") when none matches.
  const TNameCollisionRuleInfo& FindRuleInfoById(const std::string& id) const;
  const TNameCollisionRuleInfo& GetRuleInfo(int32_t row) const;
  // The row of the rule's class; row 0 for no rule or no match.
  const TNameCollisionRuleInfo& FindRuleInfoByRule(const TNameCollisionRule* rule) const;
  int32_t IndexOfRule(const TNameCollisionRule* rule) const;
  std::vector<std::string> GetCaptions() const;
};

// Bijective base-26 letters: A = 1, Z = 26, AA = 27 (other characters are skipped).
int64_t LettersToNumber(const std::string& letters);
std::string NumberToLetters(int64_t number, bool lowerCase);

}  // namespace zelv
