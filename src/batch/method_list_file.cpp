#include "batch/method_list_file.h"
#include "batch/method_list_read.h"

#include <algorithm>
#include <cstring>

#include "batch/batch_project.h"
#include "core/ini_file.h"
#include "core/json_keeping.h"
#include "core/lang_helpers.h"
#include "core/text_utils.h"
#include "core/utf8.h"
#include "core/version.h"
#include "core/work_turn.h"
#include "methods/method_catalogue.h"
#include "platform/exception.h"
#include "platform/file_system.h"
#include "platform/test_hook.h"

namespace zelv {
namespace {

// Method lists are small; a larger file is not one.
constexpr uint64_t kMaxMethodListBytes = kMaxJSONFileBytes;

constexpr const char* kUtf8Bom = "\xEF\xBB\xBF";

bool StartsWithBom(const std::string& bytes) { return bytes.compare(0, 3, kUtf8Bom) == 0; }

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The older form starts with a section header such as "[header]"; JSON never starts with "["
// followed by a letter.
bool LooksLikeIni(const std::string& bytes) {
  std::string head = bytes.substr(0, 10);
  if (StartsWithBom(head)) head.erase(0, 3);
  if (head.size() < 2) return false;
  const auto second = static_cast<unsigned char>(head[1]);
  return head[0] == '[' && second >= 65 && second <= 122;
}

// A new rule of the stored id (unknown ids give "fail") with its stored settings.
std::unique_ptr<TNameCollisionRule> MakeRule(const std::string& id, const std::string& separator,
                                             const std::string& pattern, const std::string& startValue) {
  TNameCollisionRuleManager manager;
  const TNameCollisionRuleInfo& info = manager.FindRuleInfoById(id);
  std::unique_ptr<TNameCollisionRule> rule =
      manager.CreateRule(static_cast<int32_t>(&info - manager.Rules.data()));
  rule->Separator = separator;
  rule->Pattern = pattern;
  rule->StartValue = startValue;
  return rule;
}

// The raw lines of one section: a method line of the older form is not a name=value pair, so
// an INI reader's entries would not give it back as written.
std::vector<std::string> SectionLines(const std::string& bytes, const std::string& section) {
  std::vector<std::string> lines;
  std::string_view text = bytes;
  if (text.substr(0, 3) == kUtf8Bom) text.remove_prefix(3);
  bool inside = false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(pos, end - pos));
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t first = 0;
    while (first < line.size() && IsBlank(line[first])) ++first;
    if (first < line.size() && line[first] == '[') {
      const size_t close = line.find(']', first);
      if (close != std::string::npos) {
        std::string name = line.substr(first + 1, close - first - 1);
        while (!name.empty() && IsBlank(name.front())) name.erase(0, 1);
        while (!name.empty() && IsBlank(name.back())) name.pop_back();
        inside = LowerCaseAscii(name) == LowerCaseAscii(section);
        continue;
      }
    }
    if (inside) lines.push_back(std::move(line));
  }
  return lines;
}

uint64_t gTextBound = kDefaultMethodTextBound;
// The reading may go on aside after the window stopped waiting for it.
platform::TTestHook<> gLoadHook;
platform::TTestHook<> gReadHook;

// A size for a message: whole megabytes, kilobytes or bytes.
std::string SizeText(uint64_t bytes) {
  const auto tenths = [](uint64_t n, uint64_t unit) {
    const uint64_t t = (n * 10 + unit / 2) / unit;
    return std::to_string(t / 10) + "." + std::to_string(t % 10);
  };
  if (bytes >= (uint64_t{1} << 20)) return tenths(bytes, uint64_t{1} << 20) + " MB";
  if (bytes >= 1024) return tenths(bytes, 1024) + " KB";
  return std::to_string(bytes) + " bytes";
}

std::string Shortened(const std::string& text) {
  return Utf8Length(text) > 40 ? Utf8Copy(text, 1, 40) + "..." : text;
}

// ---- Texts past the bound, cut before the parse ----
//
// A text past the bound refuses the file, but the parser would first build it whole (a script of
// 50 MB is seconds of the window's thread). Each such string is cut in the file's own bytes
// before the parse: its first characters stay, a mark with its number follows, and the rest goes. The refusal then names the method as for any long text, with the size the
// text really has.

constexpr std::string_view kCutMark = "\\u0000zelv-cut:";
std::vector<uint64_t>* gCutSizes = nullptr;  // of the file being loaded, by mark number

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code point of the four hex digits at text[at], or -1.
long HexQuad(const std::string& text, size_t at) {
  if (at + 4 > text.size()) return -1;
  long value = 0;
  for (size_t k = 0; k < 4; ++k) {
    const int digit = HexValue(text[at + k]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

// Scans the JSON text from start; every string literal that decodes to more than bound bytes is
// cut in place (the bytes left over, from its new end to its old one, go to dropped) and its
// decoded size appended to sizes. A text that is no JSON is left for the
// parser to refuse.
void CutLongStrings(std::string& text, size_t start, uint64_t bound, std::vector<uint64_t>& sizes,
                    std::vector<std::pair<size_t, size_t>>& dropped) {
  size_t at = start;
  for (;;) {
    const size_t open = text.find('"', at);
    if (open == std::string::npos) return;
    size_t p = open + 1, prefixEnd = std::string::npos;
    uint64_t decoded = 0;
    // The next quotation mark is looked for again only once an escape has passed it: a text of
    // many escapes is walked once.
    size_t quote = open;
    for (;;) {
      if (quote < p) quote = text.find('"', p);
      if (quote == std::string::npos) return;
      const void* found = std::memchr(text.data() + p, '\\', quote - p);
      const size_t slash = found ? static_cast<size_t>(static_cast<const char*>(found) - text.data()) : std::string::npos;
      if (slash == std::string::npos) {
        decoded += quote - p;
        p = quote;
        break;
      }
      decoded += slash - p;
      if (prefixEnd == std::string::npos) prefixEnd = slash;
      if (slash + 1 >= text.size()) return;
      if (text[slash + 1] != 'u') {
        decoded += 1;
        p = slash + 2;
        continue;
      }
      const long unit = HexQuad(text, slash + 2);
      if (unit < 0) return;
      p = slash + 6;
      if (unit >= 0xD800 && unit < 0xDC00 && p + 1 < text.size() && text[p] == '\\' && text[p + 1] == 'u') {
        const long low = HexQuad(text, p + 2);
        if (low >= 0xDC00 && low < 0xE000) {
          decoded += 4;
          p += 6;
          continue;
        }
      }
      decoded += unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
    }
    const size_t close = p;  // the closing quotation mark
    if (decoded > bound) {
      const std::string mark = std::string(kCutMark) + std::to_string(sizes.size());
      // The first characters stay, for a name shown in the refusal: never an escape, never a
      // part of a character.
      size_t keep = std::min<size_t>({prefixEnd == std::string::npos ? close : prefixEnd, open + 1 + 64});
      while (keep > open + 1 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
      if (keep + mark.size() + 1 <= close) {
        text.replace(keep, mark.size(), mark);
        text[keep + mark.size()] = '"';
        dropped.emplace_back(keep + mark.size() + 1, close + 1);
        sizes.push_back(decoded);
      }
    }
    at = close + 1;
  }
}

// CutLongStrings with the rest of each cut text taken out of the file's bytes, in one pass.
void CutLongTexts(std::string& text, size_t start, uint64_t bound, std::vector<uint64_t>& sizes) {
  std::vector<std::pair<size_t, size_t>> dropped;
  CutLongStrings(text, start, bound, sizes, dropped);
  if (dropped.empty()) return;
  size_t to = dropped.front().first;
  for (size_t k = 0; k < dropped.size(); ++k) {
    const size_t from = dropped[k].second;
    const size_t until = k + 1 < dropped.size() ? dropped[k + 1].first : text.size();
    std::memmove(text.data() + to, text.data() + from, until - from);
    to += until - from;
  }
  text.resize(to);
}

// The size a text of the file had: a cut one's from before the cut.
uint64_t TextSize(const std::string& text) {
  if (!gCutSizes || gCutSizes->empty()) return text.size();
  static const std::string mark = std::string(1, '\0') + "zelv-cut:";
  const size_t at = text.rfind(mark);
  if (at == std::string::npos) return text.size();
  size_t number = 0;
  for (size_t k = at + mark.size(); k < text.size(); ++k) {
    if (text[k] < '0' || text[k] > '9') return text.size();
    number = number * 10 + static_cast<size_t>(text[k] - '0');
    if (number >= gCutSizes->size()) return text.size();
  }
  return (*gCutSizes)[number];
}

// The name of a method for a message, without the mark of a cut text.
std::string WithoutCutMark(const std::string& text) {
  if (!gCutSizes || gCutSizes->empty()) return text;
  const size_t at = text.find('\0');
  return at == std::string::npos || text.compare(at + 1, 9, "zelv-cut:") != 0 ? text : text.substr(0, at);
}

[[noreturn]] void RefuseText(uint64_t size, const std::string& where) {
  throw EJSONError(FormatText("%s holds a text of %s; a text may hold at most %s.", where, SizeText(size),
                              SizeText(gTextBound)));
}

// How a refused method is named: its place in the list (from 1) and its kind, the stored name
// cut short when it is not one this program knows (it may be the long text itself).
std::string MethodWhere(int32_t position, const TBatchMethod* method, const TJSONObject& element) {
  const std::string name = Shortened(method ? method->GetCaption() : WithoutCutMark(JSONString(element, "methodname")));
  return FormatText("Method %d (\"%s\")", static_cast<int64_t>(position) + 1, name);
}

// The next work turn between two methods; a stop ends the load with nothing taken.
void LoadTurn() {
  gLoadHook();
  if (!WorkTurn()) throw EWorkStopped();
}

// The older form's method lines and header values.
void ReadIni(const std::string& fileName, const std::string& bytes, TMethodListRead& read) {
  read.Ini = true;
  const TIniFile ini(fileName);
  read.IniMethodLines = SectionLines(bytes, "methods");
  read.IniRule = ini.ReadString("namecollision", "rule", "fail");
  read.IniSeparator = ini.ReadString("namecollision", "separator", "_");
  read.IniPattern = ini.ReadString("namecollision", "pattern", "");
  read.IniStartValue = ini.ReadString("namecollision", "startvalue", "");
  read.IniBatchMode = ini.ReadString("header", "batchmode", "");
  read.IniHasOutputFolder = ini.ValueExists("header", "outputfolder");
  read.IniOutputFolder = ini.ReadString("header", "outputfolder", "");
  // A value that is no truth value reads as the default, whichever it is.
  read.IniPairRename = ini.ReadBool("header", "pairrename", true);
  read.IniHasPairRename = read.IniPairRename == ini.ReadBool("header", "pairrename", false);
}

// The methods, rule and settings of the older form once it is read.
void LoadIniRead(const TMethodListRead& read, TMethodObjectList& methods, std::unique_ptr<TNameCollisionRule>& rule,
                 TMethodListSettings& settings) {
  TMethodObjectList loaded;
  int32_t position = 0;
  for (const std::string& line : read.IniMethodLines) {
    LoadTurn();
    if (line.size() > gTextBound) RefuseText(line.size(), FormatText("Method %d", static_cast<int64_t>(position) + 1));
    ++position;
    std::unique_ptr<TBatchMethod> method = CreateMethod(StringsValue(ParamLineToStrings(line), "methodname"));
    if (!method) continue;
    method->LoadFromParamLine(line);
    loaded.push_back(std::move(method));
  }

  std::unique_ptr<TNameCollisionRule> newRule =
      MakeRule(read.IniRule, read.IniSeparator, read.IniPattern, read.IniStartValue);

  TMethodListSettings result = settings;
  if (!read.IniBatchMode.empty()) result.BatchMode = static_cast<uint8_t>(StrToBatchMode(read.IniBatchMode));
  if (read.IniHasOutputFolder) result.OutputFolder = read.IniOutputFolder;
  RefuseNulInPath(result.OutputFolder, "outputfolder");
  if (read.IniHasPairRename) result.PairRename = read.IniPairRename;
  result.KeptMethods.clear();

  for (auto& method : loaded) methods.push_back(std::move(method));
  rule = std::move(newRule);
  settings = std::move(result);
}

bool WritesSeparator(const std::string& id) { return id != "fail" && id != "ignore"; }
bool WritesPattern(const std::string& id) { return id == "append_pattern" || id == "newname"; }
bool WritesStartValue(const std::string& id) { return id == "append_number" || id == "append_character"; }

}  // namespace

uint64_t MethodTextBound() { return gTextBound; }

void SetMethodLoadHookForTesting(std::function<void()> hook) { gLoadHook.Set(std::move(hook)); }

void SetMethodListReadHookForTesting(std::function<void()> hook) { gReadHook.Set(std::move(hook)); }

void SetMethodTextBoundForTesting(uint64_t bytes) { gTextBound = bytes == 0 ? kDefaultMethodTextBound : bytes; }

void RefuseLongTexts(const TJSONObject& value, const std::string& where) {
  // Walked with a stack of its own: the parser bounds the depth, and the walk needs none.
  std::vector<const TJSONObject*> pending{&value};
  while (!pending.empty()) {
    const TJSONObject& v = *pending.back();
    pending.pop_back();
    if (v.is_string()) {
      const uint64_t size = TextSize(v.get_ref<const std::string&>());
      if (size > gTextBound) RefuseText(size, where);
    } else if (v.is_object()) {
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (TextSize(it.key()) > gTextBound) RefuseText(TextSize(it.key()), where);
        pending.push_back(&it.value());
      }
    } else if (v.is_array()) {
      for (const TJSONObject& element : v) pending.push_back(&element);
    }
  }
}

void RefuseNulInPath(const std::string& value, const char* key) {
  if (platform::PathHoldsNul(value))
    throw EJSONError(std::string("The value of \"") + key + "\" holds a NUL byte and cannot name a file or folder");
}

TMethodListRead ReadMethodListFile(const std::string& fileName, uint64_t keepMethods) {
  TMethodListRead read;
  std::string bytes = platform::ReadWholeFile(fileName, kMaxMethodListBytes);
  gReadHook();
  if (LooksLikeIni(bytes)) {
    ReadIni(fileName, bytes, read);
    return read;
  }
  // An empty file (or one of a single byte, or only a byte-order mark and blanks) is an empty
  // method list with the defaults.
  size_t start = StartsWithBom(bytes) ? 3 : 0;
  while (start < bytes.size() && IsBlank(bytes[start])) ++start;
  if (bytes.size() < 2 || start == bytes.size()) return read;
  CutLongTexts(bytes, start, gTextBound, read.CutSizes);
  read.Object = ParseJSONObjectKeeping(bytes, "methods", keepMethods, &read.MethodCount);
  return read;
}

void LoadMethodListRead(const TMethodListRead& read, TMethodObjectList& methods,
                        std::unique_ptr<TNameCollisionRule>& rule, TMethodListSettings& settings, TJSONObject* allKeys) {
  if (read.Ini) {
    if (allKeys) *allKeys = TJSONObject::object();
    LoadIniRead(read, methods, rule, settings);
    return;
  }
  struct TCutScope {
    explicit TCutScope(const std::vector<uint64_t>* sizes) { gCutSizes = const_cast<std::vector<uint64_t>*>(sizes); }
    ~TCutScope() { gCutSizes = nullptr; }
  } cutScope(&read.CutSizes);
  if (read.CutSizes.empty()) {
    TBatchMethodPersist::LoadFromJSON(read.Object, methods, rule, settings, allKeys);
    return;
  }
  // The refusal names the method or the key that holds the text; one that stands elsewhere is
  // refused all the same, and nothing of the file is taken.
  TMethodObjectList loaded;
  std::unique_ptr<TNameCollisionRule> loadedRule;
  TMethodListSettings loadedSettings = settings;
  TBatchMethodPersist::LoadFromJSON(read.Object, loaded, loadedRule, loadedSettings, nullptr);
  RefuseText(read.CutSizes.front(), "The file");
}

void TBatchMethodPersist::LoadFromFile(const std::string& fileName, TMethodObjectList& methods,
                                       std::unique_ptr<TNameCollisionRule>& rule, TMethodListSettings& settings,
                                       TJSONObject* allKeys) {
  LoadMethodListRead(ReadMethodListFile(fileName), methods, rule, settings, allKeys);
}

void TBatchMethodPersist::LoadFromJSON(const TJSONObject& object, TMethodObjectList& methods,
                                       std::unique_ptr<TNameCollisionRule>& rule, TMethodListSettings& settings,
                                       TJSONObject* allKeys) {
  if (!object.is_object())
    throw EJSONError(std::string("A method list must be a JSON object, not ") + object.type_name());

  // Everything is read aside first, so a file that fails half way leaves the caller's lists and
  // settings as they were.
  TMethodObjectList loaded;
  std::vector<TKeptMethod> kept;
  const auto list = object.find("methods");
  if (list != object.end()) {
    if (!list->is_array()) throw EJSONError(std::string("\"methods\" must be an array, not ") + list->type_name());
    int32_t position = 0;
    for (const TJSONObject& element : *list) {
      if (!element.is_object())
        throw EJSONError(std::string("An element of \"methods\" must be an object, not ") + element.type_name());
      LoadTurn();
      const auto name = element.find("methodname");
      const bool nameFits = name == element.end() || !name->is_string() || name->get_ref<const std::string&>().size() <= 256;
      std::unique_ptr<TBatchMethod> method = nameFits ? CreateMethod(JSONString(element, "methodname")) : nullptr;
      RefuseLongTexts(element, MethodWhere(position, method.get(), element));
      if (method) {
        method->LoadFromJSON(element);
        loaded.push_back(std::move(method));
      } else {
        // A kind this program does not know (a newer version's, or one not built in) goes back
        // into the file as it came.
        kept.push_back(TKeptMethod{position, element});
      }
      ++position;
    }
  }

  // The project's own texts beside the methods (notes, tags, rules, patterns) have the same bound.
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (it.key() == "methods") continue;
    const std::string key = Shortened(it.key());
    if (TextSize(it.key()) > gTextBound) RefuseText(TextSize(it.key()), FormatText("The key \"%s\"", WithoutCutMark(key)));
    RefuseLongTexts(it.value(), FormatText("The value of \"%s\"", key));
  }
  LoadTurn();

  std::unique_ptr<TNameCollisionRule> newRule =
      MakeRule(JSONString(object, "namecollision.rule", "fail"), JSONString(object, "namecollision.separator", "_"),
               JSONString(object, "namecollision.pattern"), JSONString(object, "namecollision.startvalue"));

  TMethodListSettings read = settings;
  const std::string mode = JSONString(object, "batchmode");
  if (!mode.empty()) read.BatchMode = static_cast<uint8_t>(StrToBatchMode(mode));
  read.OutputFolder = JSONString(object, "outputfolder", settings.OutputFolder);
  RefuseNulInPath(read.OutputFolder, "outputfolder");
  read.PairRename = JSONBool(object, "pairrename", settings.PairRename);
  read.KeptMethods = std::move(kept);

  // The methods were read into methods and settings; a copy of their text beside them would be
  // as large as the file (a project of many methods or a long script) and copied again whenever
  // the project is compared or saved.
  if (allKeys) {
    *allKeys = TJSONObject::object();
    for (auto it = object.begin(); it != object.end(); ++it)
      if (it.key() != "methods") (*allKeys)[it.key()] = it.value();
  }
  for (auto& method : loaded) methods.push_back(std::move(method));
  rule = std::move(newRule);
  settings = std::move(read);
}

void TBatchMethodPersist::LoadFromIni(const std::string& fileName, TMethodObjectList& methods,
                                      std::unique_ptr<TNameCollisionRule>& rule, TMethodListSettings& settings) {
  TMethodListRead read;
  ReadIni(fileName, platform::ReadWholeFile(fileName, kMaxMethodListBytes), read);
  LoadIniRead(read, methods, rule, settings);
}

TJSONObject TBatchMethodPersist::SaveToJSON(const TMethodObjectList& methods, const TNameCollisionRule& rule,
                                            const TMethodListSettings& settings) {
  TJSONObject json = TJSONObject::object();
  json["type"] = "preset";
  json["program"] = kProgramNameAndVersion;
  json["version"] = kProgramVersion;
  json["batchmode"] = LowerCaseAscii(BatchModeToStr(settings.BatchMode));
  if (settings.BatchMode != 0) json["outputfolder"] = settings.OutputFolder;
  json["pairrename"] = settings.PairRename;

  // The id of the rule's class, so that a rule made without the manager is stored correctly too.
  const std::string id = TNameCollisionRuleManager().FindRuleInfoByRule(&rule).Id;
  json["namecollision.rule"] = id;
  if (WritesSeparator(id)) json["namecollision.separator"] = rule.Separator;
  if (WritesPattern(id)) json["namecollision.pattern"] = rule.Pattern;
  if (WritesStartValue(id)) json["namecollision.startvalue"] = rule.StartValue;

  // Kept methods go back to their stored positions among the methods we know.
  std::vector<const TKeptMethod*> kept;
  for (const TKeptMethod& method : settings.KeptMethods) kept.push_back(&method);
  std::stable_sort(kept.begin(), kept.end(),
                   [](const TKeptMethod* a, const TKeptMethod* b) { return a->Position < b->Position; });
  TJSONObject array = TJSONObject::array();
  size_t nextKept = 0;
  for (const auto& method : methods) {
    while (nextKept < kept.size() && kept[nextKept]->Position <= static_cast<int64_t>(array.size()))
      array.push_back(kept[nextKept++]->Object);
    array.push_back(method->SaveToJSON());
    // A list of many methods (one just loaded, before it is cut to what the window shows) takes
    // a while to write out.
    ServeWorkTurn();
  }
  while (nextKept < kept.size()) array.push_back(kept[nextKept++]->Object);
  json["methods"] = std::move(array);
  return json;
}

void TBatchMethodPersist::SaveToFile(const std::string& fileName, const TMethodObjectList& methods,
                                     const TNameCollisionRule& rule, const TMethodListSettings& settings) {
  TBatchProject::WriteFileSafely(SaveToJSON(methods, rule, settings), fileName);
}

std::unique_ptr<TBatchMethod> TBatchMethodPersist::CreateMethod(const std::string& text) {
  return zelv::CreateMethod(text);
}

}  // namespace zelv
