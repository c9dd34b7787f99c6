// What the tag language asks of the project it is bound to: the renaming settings a project may
// override, its custom tags and its named counters. The project of the batch code implements
// this; TDefaultTagProject serves until one is bound and in tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zelv {

// A tag of the project whose value is itself a template (<project Client>).
struct TProjectCustomTag {
  std::string Name;
  std::string Value;
};

// A counter of the project that continues from batch to batch (<inc nr:Invoice>).
struct TProjectNamedCounter {
  std::string Name;
  int64_t Value = 1;         // the stored value: the next number to give
  int64_t RunningValue = 1;  // raised during a batch past every number given to a checked item
};

class TTagProject {
public:
  virtual ~TTagProject() = default;

  virtual std::string GetReplaceChar() const = 0;
  virtual bool GetReplaceCharDisabled() const = 0;
  // The characters that separate words, as a UTF-8 text (each code point one separator).
  virtual std::string GetWordSeparators() const = 0;
  virtual bool GetIncNrZeroPadding() const = 0;
  virtual bool GetIncNrSkipUnchecked() const = 0;
  // Words title case leaves in lower case (lower-cased, sorted).
  virtual std::vector<std::string> GetTitleCaseExceptions() const = 0;
  // ASCII case-insensitive lookups; nullptr when there is none of that name.
  virtual const TProjectCustomTag* FindCustomTag(const std::string& name) const = 0;
  virtual TProjectNamedCounter* FindNamedCounter(const std::string& name) = 0;
  // Prepares the named counters for evaluation (running value := stored value).
  virtual void BeginBatch() = 0;
};

// A project without overrides: every setting comes from the configuration; custom tags and named
// counters are whatever the lists hold.
class TDefaultTagProject : public TTagProject {
public:
  std::vector<TProjectCustomTag> CustomTags;
  std::vector<TProjectNamedCounter> NamedCounters;

  std::string GetReplaceChar() const override;
  bool GetReplaceCharDisabled() const override;
  std::string GetWordSeparators() const override;
  bool GetIncNrZeroPadding() const override;
  bool GetIncNrSkipUnchecked() const override;
  std::vector<std::string> GetTitleCaseExceptions() const override;
  const TProjectCustomTag* FindCustomTag(const std::string& name) const override;
  TProjectNamedCounter* FindNamedCounter(const std::string& name) override;
  void BeginBatch() override;
};

}  // namespace zelv
