// The built-in tags. Each family of tags lists its registrations; the parser registers them in
// the one fixed order of the tag catalogue (tag_registry.cpp).
#pragma once

#include <string>
#include <vector>

#include "tags/tag_parser.h"

namespace zelv {

struct TTagRegistration {
  std::string Name;             // lower case, blanks as written ("inc nr")
  TTagHandler Handler = nullptr;
  bool Alias = false;           // also register the name without blanks ("incnr")
  bool Numeric = false;
  std::vector<std::string> ParamNames;
  int32_t LiteralCount = 0;
};

// The families, one file each.
std::vector<TTagRegistration> CounterTagRegistrations();   // counter_tags.cpp
std::vector<TTagRegistration> DateTagRegistrations();      // date_tags.cpp
std::vector<TTagRegistration> NameTagRegistrations();      // name_tags.cpp
std::vector<TTagRegistration> MediaTagRegistrations();     // media_tags.cpp

// The number of built-in tags (without the blank-free aliases).
size_t BuiltInTagCount();
// Registers every built-in tag on a parser, in catalogue order.
void RegisterBuiltInTags(TTagParser& parser);

}  // namespace zelv
