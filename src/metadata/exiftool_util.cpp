#include "metadata/exiftool_util.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "core/app_paths.h"
#include "core/json_file.h"
#include "core/utf8.h"
#include "core/version.h"
#include "core/wait_hook.h"
#include "metadata/base/stream_helpers.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace zelv {

namespace {

constexpr const char* kExifToolNotStarted = "ExifTool could not be started";

using Clock = std::chrono::steady_clock;

constexpr std::string_view kVersionLine = "-ExifToolVersion=";
constexpr size_t kMaxCommandLine = 32000;
constexpr size_t kMaxLineBytes = size_t(16) << 20;  // a longer line is not ExifTool's text

bool IsExecutableFile(const std::string& path) {
  platform::PathLookupHook(path);
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

void SplitPath(const std::string& path, std::string& dir, std::string& name) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    dir = ".";
    name = path;
  } else {
    dir = slash == 0 ? "/" : path.substr(0, slash);
    name = path.substr(slash + 1);
  }
}

std::string PrintedKey(const std::string& path) {
  std::string dir, name;
  SplitPath(path, dir, name);
  return ExifToolPrintedName(dir) + '\0' + ExifToolPrintedName(name);
}

// A private folder for one run's argument and output files, removed in every case.
class TPrivateFolder {
 public:
  TPrivateFolder() {
    std::string base = platform::ExcludeTrailingSlash(platform::TempFolder());
    // ExifTool expands "%" in the output name, and a line break cannot stand in an argument file.
    if (base.empty() || base.find_first_of("%\r\n") != std::string::npos) base = "/tmp";
    std::string templ = base + "/zelvexiftool-XXXXXX";
    if (::mkdtemp(templ.data())) path_ = templ;
  }
  ~TPrivateFolder() {
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  bool Ok() const { return !path_.empty(); }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// ---- The program-wide capability lists ----

struct TCapabilityStore {
  std::mutex Mutex;
  std::condition_variable Loaded;
  bool Loading = false;
  bool Started = false;  // a load ran or runs in this program run
  TExifToolCapabilities Lists;
  std::vector<std::function<void()>> WhenLoaded;  // told once the load that runs has ended
};

// Never destroyed: a load on a worker may still run while the program ends.
TCapabilityStore& Store() {
  static TCapabilityStore* store = new TCapabilityStore;
  return *store;
}

// Waits while a load on another thread is under way; returns the lock.
std::unique_lock<std::mutex> LockLoaded() {
  std::unique_lock<std::mutex> lock(Store().Mutex);
  Store().Loaded.wait(lock, [] { return !Store().Loading; });
  return lock;
}

void AddSorted(std::vector<std::string>& list, std::string word) {
  auto it = std::lower_bound(list.begin(), list.end(), word);
  if (it == list.end() || *it != word) list.insert(it, std::move(word));
}

bool InSorted(const std::vector<std::string>& list, const std::string& word) {
  return std::binary_search(list.begin(), list.end(), word);
}

std::vector<std::string> SplitSemicolons(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) AddSorted(out, text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::string JoinSemicolons(const std::vector<std::string>& list) {
  std::string out;
  for (size_t i = 0; i < list.size(); ++i) {
    if (i) out += ';';
    out += list[i];
  }
  return out;
}

std::string TextMember(const TJSONObject& obj, const char* name) {
  auto it = obj.find(name);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The cache file as an object, or an empty object when it is missing, unreadable, not JSON or
// not an object: it is only a cache.
TJSONObject ReadCacheObject(const std::string& path) {
  try {
    std::error_code ec;
    if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return TJSONObject::object();
    TJSONObject obj = LoadJSONFile(path);
    if (obj.is_object()) return obj;
  } catch (...) {
  }
  return TJSONObject::object();
}

// Words after a heading line: every following line that begins with two blanks.
template <typename OnWord>
void WordsAfter(const std::vector<std::string_view>& lines, std::string_view heading, OnWord onWord) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] != heading) continue;
    for (size_t j = i + 1; j < lines.size() && lines[j].size() >= 2 && lines[j][0] == ' ' && lines[j][1] == ' '; ++j) {
      std::string_view line = lines[j];
      size_t pos = 0;
      while (pos < line.size()) {
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
        size_t end = pos;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
        if (end > pos) onWord(line.substr(pos, end - pos));
        pos = end;
      }
    }
    return;
  }
}

bool IsTagNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ':' || c == '_' ||
         c == '-';
}

}  // namespace

std::string ExifToolPrintedName(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '.';
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

bool ExifToolArgumentLine(const std::string& argument, std::string& line) {
  if (argument.find_first_of("\r\n") == std::string::npos) {
    line = argument;
    return true;
  }
  // ExifTool puts a backslash before "$" and "@" of a C-string line, which changes the text.
  if (argument.find_first_of("$@") != std::string::npos) return false;
  line = "#[CSTR]";
  for (char c : argument) {
    if (c == '\\')
      line += "\\\\";
    else if (c == '\n')
      line += "\\n";
    else if (c == '\r')
      line += "\\r";
    else
      line += c;
  }
  return true;
}

bool ExifToolAssignmentLine(const std::string& tag, const std::string& value, std::string& line) {
  if (value.find_first_of("\r\n") != std::string::npos) {
    // A C-string line keeps every byte, blanks after "=" included.
    return ExifToolArgumentLine("-" + tag + "=" + value, line);
  }
  // ExifTool drops one blank after the "=" of a plain line: one is put there for it to drop.
  line = "-" + tag + "= " + value;
  return true;
}

// ---- TExifToolArgsParser ----

TExifToolArgsParser::TExifToolArgsParser(const std::vector<std::string>& paths, TBlockSink onBlock)
    : onBlock_(std::move(onBlock)), matched_(paths.size(), false) {
  for (size_t i = 0; i < paths.size(); ++i) {
    std::string dir, name;
    SplitPath(paths[i], dir, name);
    byPath_.emplace(ExifToolPrintedName(dir) + '\0' + ExifToolPrintedName(name), i);
  }
}

void TExifToolArgsParser::Feed(std::string_view chunk) {
  while (!chunk.empty()) {
    const size_t nl = chunk.find('\n');
    if (nl == std::string_view::npos) {
      if (partial_.size() < kMaxLineBytes) partial_.append(chunk.substr(0, kMaxLineBytes - partial_.size()));
      return;
    }
    if (partial_.empty()) {
      Line(chunk.substr(0, nl));
    } else {
      if (partial_.size() < kMaxLineBytes) partial_.append(chunk.substr(0, std::min(nl, kMaxLineBytes - partial_.size())));
      Line(partial_);
      partial_.clear();
    }
    chunk.remove_prefix(nl + 1);
  }
}

void TExifToolArgsParser::Finish(bool whole) {
  if (!whole) {
    partial_.clear();
    block_.clear();
    directory_.clear();
    fileName_.clear();
    hasDirectory_ = hasFileName_ = inBlock_ = false;
    return;
  }
  if (!partial_.empty()) {
    std::string last = std::move(partial_);
    partial_.clear();
    Line(last);
  }
  EndBlock();
}

void TExifToolArgsParser::Line(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.substr(0, kVersionLine.size()) == kVersionLine) {
    EndBlock();
    inBlock_ = true;
    return;
  }
  if (!inBlock_ || line.empty() || line[0] != '-') return;
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos) return;
  if (line.find("use -b option to extract") != std::string_view::npos) return;
  std::string name(line.substr(1, eq - 1));
  std::string value(line.substr(eq + 1));
  if (!hasFileName_ && name == "FileName") {
    hasFileName_ = true;
    fileName_ = value;
  } else if (!hasDirectory_ && name == "Directory") {
    hasDirectory_ = true;
    directory_ = value;
  }
  block_.emplace_back(std::move(name), std::move(value));
}

void TExifToolArgsParser::EndBlock() {
  if (!inBlock_) return;
  inBlock_ = false;
  size_t target = SIZE_MAX;
  // ExifTool names every file it reads by both lines; a block short of one is not ExifTool's
  // account of a file (a forged one), so it goes nowhere rather than to a file by position.
  if (hasFileName_ && hasDirectory_) {
    auto it = byPath_.find(ExifToolPrintedName(directory_) + '\0' + ExifToolPrintedName(fileName_));
    if (it != byPath_.end() && it->second >= cursor_ && !matched_[it->second]) target = it->second;
  }
  if (target != SIZE_MAX) {
    matched_[target] = true;
    cursor_ = target + 1;
    if (onBlock_) onBlock_(target, std::move(block_));
  }
  block_.clear();
  directory_.clear();
  fileName_.clear();
  hasDirectory_ = hasFileName_ = false;
}

// ---- TExifToolUtil ----

// The search's answer, found once (on a worker: the start-up load of the lists, or the first run)
// and kept for the program run; empty until then.
static std::mutex& KeptExePathMutex() {
  static std::mutex mutex;
  return mutex;
}
static std::string& KeptExePathValue() {
  static std::string path;
  return path;
}

TExifToolUtil::TExifToolUtil() : ExePath(KnownExePath()) {}

TExifToolUtil::~TExifToolUtil() {
  if (session_ && session_->Running()) session_->Write("-stay_open\nFalse\n");
}

static std::string& ExePathOverride() {
  static std::string path;
  return path;
}

void TExifToolUtil::SetExePathOverride(const std::string& path) {
  ExePathOverride() = path;
  // Searched again when next needed.
  std::lock_guard<std::mutex> lock(KeptExePathMutex());
  KeptExePathValue().clear();
}

std::string TExifToolUtil::KnownExePath() {
  if (!ExePathOverride().empty()) return ExePathOverride();
  std::lock_guard<std::mutex> lock(KeptExePathMutex());
  return KeptExePathValue();
}

std::string TExifToolUtil::KeptExePath() {
  std::string known = KnownExePath();
  if (!known.empty()) return known;
  const std::string found = FindExePath();
  std::lock_guard<std::mutex> lock(KeptExePathMutex());
  if (KeptExePathValue().empty()) KeptExePathValue() = found;
  return KeptExePathValue();
}

const std::string& TExifToolUtil::Exe() {
  if (ExePath.empty()) ExePath = KeptExePath();
  return ExePath;
}

std::string TExifToolUtil::FindExePath() {
  if (!ExePathOverride().empty()) return ExePathOverride();
  const std::string bundled = platform::ProgramFolder() + "ExifTool/exiftool";
  if (IsExecutableFile(bundled)) return bundled;
  const std::string path = platform::GetEnv("PATH");
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    const std::string dir = path.substr(start, end - start);
    if (!dir.empty() && dir[0] == '/') {
      const std::string candidate = platform::IncludeTrailingSlash(dir) + "exiftool";
      if (IsExecutableFile(candidate)) return candidate;
    }
    start = end + 1;
  }
  return "/usr/bin/exiftool";
}

bool TExifToolUtil::ExeExists() { return IsExecutableFile(Exe()); }

std::vector<TExifToolFileResult> TExifToolUtil::ReadFiles(const std::vector<std::string>& paths,
                                                          const TExifToolArgsParser::TBlockSink& onBlock) {
  if (!ExeExists()) throw EExifToolNotFound("ExifTool not found (" + ExePath + ")");
  std::vector<TExifToolFileResult> results(paths.size());
  // Files whose names ExifTool prints alike cannot be told apart in one run: they go into
  // separate runs, in order.
  std::vector<std::vector<size_t>> runs;
  std::vector<std::set<std::string>> runKeys;
  for (size_t i = 0; i < paths.size(); ++i) {
    std::string line;
    if (!ExifToolArgumentLine(paths[i], line)) {
      results[i].Detail = "The file name holds a line break together with \"$\" or \"@\"";
      continue;
    }
    const std::string key = PrintedKey(paths[i]);
    size_t r = 0;
    while (r < runs.size() && runKeys[r].count(key)) ++r;
    if (r == runs.size()) {
      runs.emplace_back();
      runKeys.emplace_back();
    }
    runs[r].push_back(i);
    runKeys[r].insert(key);
  }
  for (const auto& run : runs) ReadRun(paths, run, onBlock, results);
  return results;
}

void TExifToolUtil::ReadRun(const std::vector<std::string>& allPaths, const std::vector<size_t>& indices,
                            const TExifToolArgsParser::TBlockSink& onBlock,
                            std::vector<TExifToolFileResult>& results) {
  std::vector<std::string> paths;
  paths.reserve(indices.size());
  for (size_t i : indices) paths.push_back(allPaths[i]);
  TExifToolArgsParser parser(paths, [&](size_t k, TExifToolValues&& values) {
    results[indices[k]].Read = true;
    if (onBlock) onBlock(indices[k], std::move(values));
  });

  // A use that keeps ExifTool open (it has written) reads through that process too: a write and
  // its read-back then cost no process start.
  if (session_ && session_->Running()) {
    std::string command = "-q\n-args\n-fast\n--UserComment\n-api\nLargeFileSupport\n";
    for (const auto& p : paths) {
      std::string line;
      ExifToolArgumentLine(p, line);  // checked when the runs were made
      command += line;
      command += '\n';
    }
    std::string text;
    std::string failure = SessionCommand(command, 7000 + 750 * int64_t(paths.size()), text);
    if (failure.empty()) parser.Feed(text);
    parser.Finish();
    const bool unanswered = !failure.empty();
    if (failure.empty()) failure = "ExifTool gave no values for this file";
    for (size_t i : indices)
      if (!results[i].Read) {
        results[i].Detail = failure;
        results[i].Unanswered = unanswered;
      }
    return;
  }

  // -q: without it ExifTool heads each file's block with its raw name, line breaks and all, which
  // could forge a block of another file or the end of a kept-open answer.
  std::vector<std::string> args = {"-q", "-args", "-fast", "--UserComment", "-api", "LargeFileSupport"};
  size_t commandLength = 0;
  for (const auto& a : args) commandLength += a.size() + 2;
  for (const auto& p : paths) commandLength += p.size() + 2;

  std::unique_ptr<TPrivateFolder> folder;
  std::string outputFile;
  std::string failure;
  if (commandLength > kMaxCommandLine) {
    folder = std::make_unique<TPrivateFolder>();
    if (!folder->Ok()) {
      failure = "Could not create a temporary folder";
    } else {
      const std::string argFile = folder->Path() + "/zelvexiftool.tmp";
      outputFile = folder->Path() + "/zelvexiftoolout.tmp";
      std::string text = "-q\n-args\n-fast\n-w+!\n" + folder->Path() + "/%0fzelvexiftoolout.tmp\n" +
                         "--UserComment\n-api\nLargeFileSupport\n";
      for (const auto& p : paths) {
        std::string line;
        ExifToolArgumentLine(p, line);  // checked when the runs were made
        text += line;
        text += '\n';
      }
      std::ofstream out(argFile, std::ios::binary);
      out << text;
      out.close();
      if (!out) failure = "Could not write the argument file";
      args = {"-@", argFile};
    }
  } else {
    args.insert(args.end(), paths.begin(), paths.end());
  }

  platform::TProcessResult run;
  if (failure.empty()) {
    platform::TProcessRequest request;
    request.Executable = ExePath;
    request.Arguments = args;
    request.TimeoutMs = 7000 + 750 * int64_t(paths.size());
    std::FILE* outFile = nullptr;
    auto readNewOutput = [&] {
      if (outputFile.empty()) return;
      if (!outFile) outFile = std::fopen(outputFile.c_str(), "rb");
      if (!outFile) return;
      char buffer[65536];
      size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, outFile)) > 0) parser.Feed(std::string_view(buffer, n));
      std::clearerr(outFile);
    };
    if (outputFile.empty())
      request.OnOutput = [&](std::string_view chunk) { parser.Feed(chunk); };
    else
      request.OnOutput = [](std::string_view) {};
    const Clock::time_point start = Clock::now();
    const int64_t total = request.TimeoutMs;
    request.OnWait = [&] {
      readNewOutput();
      const int64_t done = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
      return CallWaitHook(done, total);
    };
    TWaitScope wait;
    run = platform::RunProcess(request);
    readNewOutput();
    if (outFile) std::fclose(outFile);
    if (!run.Started)
      failure = kExifToolNotStarted;
    else if (run.TimedOut)
      failure = "ExifTool did not finish in time";
    else if (run.Cancelled)
      failure = "Cancelled";
  }
  // A failure of the run (a program that could not be started, for no descriptors or memory left
  // as well as for good, a time-out, a cancel), and a run that ended by a signal or died (an exit
  // code above 128; ExifTool's own are 0 to 2) or was cut for its output, left the files it did
  // not answer for without an answer: they may well have values. Such a run's last block may be
  // cut anywhere, so it answers for nothing either.
  const bool unanswered = !failure.empty() || (run.Started && (run.ExitCode > 128 || run.OutputTooLarge));
  parser.Finish(!unanswered);
  if (failure.empty()) failure = unanswered ? "ExifTool ended unexpectedly" : "ExifTool gave no values for this file";
  for (size_t i : indices)
    if (!results[i].Read) {
      results[i].Detail = failure;
      results[i].Unanswered = unanswered;
    }
}

std::string CheckExifToolWriteCount(std::string_view answer) {
  // "%5d <what>" lines; only "image files updated" and "image files unchanged" may count a file,
  // and together they must count exactly one.
  int64_t files = 0;
  std::string others, all;
  bool counted = false;
  size_t start = 0;
  while (start < answer.size()) {
    size_t end = answer.find('\n', start);
    if (end == std::string_view::npos) end = answer.size();
    std::string_view line = answer.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    size_t pos = 0;
    while (pos < line.size() && line[pos] == ' ') ++pos;
    const size_t digits = pos;
    while (pos < line.size() && line[pos] >= '0' && line[pos] <= '9') ++pos;
    if (pos == digits || pos - digits > 9 || pos >= line.size() || line[pos] != ' ') continue;
    const int64_t n = std::stoll(std::string(line.substr(digits, pos - digits)));
    const std::string_view what = line.substr(pos + 1);
    const std::string shown = std::to_string(n) + " " + std::string(what);
    all += (all.empty() ? "" : ", ") + shown;
    counted = true;
    if (what == "image files updated" || what == "image files unchanged")
      files += n;
    else if (n != 0)
      others += (others.empty() ? "" : ", ") + shown;
  }
  if (!counted) return "ExifTool did not say what it wrote";
  if (files != 1 || !others.empty()) return "ExifTool did not write this one file alone: " + all;
  return std::string();
}

bool ExifToolJsonValue(std::string_view json, std::string_view tag, std::string& value, bool& found) {
  found = false;
  value.clear();
  const size_t colon = tag.rfind(':');
  const std::string wanted = LowerCaseAscii(std::string(colon == std::string_view::npos ? tag : tag.substr(colon + 1)));
  size_t pos = 0;
  auto skipBlanks = [&] {
    while (pos < json.size() && (json[pos] == ' ' || json[pos] == '\t' || json[pos] == '\n' || json[pos] == '\r'))
      ++pos;
  };
  auto expect = [&](char c) {
    skipBlanks();
    if (pos >= json.size() || json[pos] != c) return false;
    ++pos;
    return true;
  };
  // A whole JSON string token, quotes included.
  auto stringToken = [&](std::string_view& token) {
    skipBlanks();
    if (pos >= json.size() || json[pos] != '"') return false;
    const size_t begin = pos++;
    while (pos < json.size() && json[pos] != '"') pos += json[pos] == '\\' ? 2 : 1;
    if (pos >= json.size()) return false;
    token = json.substr(begin, ++pos - begin);
    return true;
  };
  auto decode = [](std::string_view token, std::string& out) {
    try {
      out = nlohmann::json::parse(token).get<std::string>();
      return true;
    } catch (...) {
      return false;
    }
  };
  if (!expect('[') || !expect('{')) return false;
  skipBlanks();
  if (pos < json.size() && json[pos] == '}') return true;
  for (;;) {
    std::string_view keyToken, valueToken;
    std::string key;
    if (!stringToken(keyToken) || !decode(keyToken, key) || !expect(':')) return false;
    skipBlanks();
    bool isString = pos < json.size() && json[pos] == '"';
    if (isString) {
      if (!stringToken(valueToken)) return false;
    } else {
      // Numbers and true/false stand bare; a list or structure is not one value.
      const size_t begin = pos;
      while (pos < json.size() && json[pos] != ',' && json[pos] != '}' && json[pos] != '\n') ++pos;
      valueToken = json.substr(begin, pos - begin);
      while (!valueToken.empty() && (valueToken.back() == ' ' || valueToken.back() == '\r'))
        valueToken.remove_suffix(1);
      if (valueToken.empty() || valueToken[0] == '[' || valueToken[0] == '{') return false;
    }
    if (!found && LowerCaseAscii(key) == wanted) {
      found = true;
      if (!isString) {
        value = std::string(valueToken);
      } else {
        if (!decode(valueToken, value)) return false;
        // ExifTool encodes only bytes that are not UTF-8; a text that merely begins so is kept.
        if (value.rfind("base64:", 0) == 0) {
          std::string bytes = DecodeBase64Lenient(std::string_view(value).substr(7));
          if (!IsValidUtf8(bytes)) value = std::move(bytes);
        }
      }
    }
    skipBlanks();
    if (pos < json.size() && json[pos] == ',') {
      ++pos;
      continue;
    }
    return expect('}') && expect(']');
  }
}

std::string TExifToolUtil::ReadySession() {
  if (!session_ || !session_->Running()) {
    session_ = std::make_unique<platform::TChildProcess>();
    sessionReady_ = false;
    if (!session_->Start(ExePath, {"-stay_open", "True", "-@", "-"})) {
      session_.reset();
      return "ExifTool could not be started";
    }
  }
  if (sessionReady_) return std::string();
  // Commands sent before ExifTool has loaded wait in the pipe; a file checked then may be another
  // by the time ExifTool reads the command. So the first command only asks for an answer.
  std::string text;
  const std::string failure = SessionCommand("-ver\n", WriteTimeoutMs, text);
  if (!failure.empty()) return "ExifTool could not be started: " + failure;
  sessionReady_ = true;
  return std::string();
}

TExifToolWriteOutcome TExifToolUtil::WriteTag(const std::string& path, const std::string& tag,
                                              const std::string& value) {
  if (!ExeExists()) throw EExifToolNotFound("ExifTool not found (" + ExePath + ")");
  TExifToolWriteOutcome outcome;
  if (!IsWritableTagName(tag)) {
    outcome.Message = "This tag cannot be written: " + tag;
    return outcome;
  }
  std::string assignment;
  if (!ExifToolAssignmentLine(tag, value, assignment)) {
    outcome.Message = "A line break together with \"$\" or \"@\" cannot be passed to ExifTool";
    return outcome;
  }
  const std::string notReady = ReadySession();
  if (!notReady.empty()) {
    outcome.Message = notReady;
    return outcome;
  }
  // Checked as late as possible, with ExifTool ready to act on the command at once: ExifTool
  // given a folder writes every file in it. The link's target gets the value; the link stays a
  // link.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) {
    outcome.Message = "File not found: " + path;
    return outcome;
  }
  const std::string target = resolved;
  ::free(resolved);
  struct stat info {};
  if (::lstat(target.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    outcome.Message = "Not a file: " + path;
    return outcome;
  }
  // ExifTool replaces the file through a rename, which a file's own permissions do not stop (nor
  // do they stop root): a file nobody may write is left as it is.
  if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(target.c_str(), W_OK) != 0) {
    outcome.Message = "The file is read-only: " + path;
    return outcome;
  }
  std::string targetLine, paramLine;
  if (!ExifToolArgumentLine(target, targetLine) || !ExifToolArgumentLine("ZelvWriteTarget=" + target, paramLine)) {
    outcome.Message = "A line break together with \"$\" or \"@\" cannot be passed to ExifTool";
    return outcome;
  }
  // The path may still be swapped between the check above and ExifTool's look at it. ExifTool
  // writes only a file whose real path (links resolved) is the one checked: the files of a
  // folder put there fail the condition and stay as they are.
  const std::string command = "-overwrite_original\n-userParam\n" + paramLine +
                              "\n-if\n$FilePath eq $ZelvWriteTarget\n" + assignment + "\n" + targetLine +
                              "\n-echo3\n{status=${status}}\n";

  const std::string leftover = target + "_exiftool_tmp";
  std::error_code ec;
  const bool leftoverBefore = std::filesystem::exists(std::filesystem::symlink_status(leftover, ec));
  outcome.Ran = true;
  std::string text;
  const std::string failure = SessionCommand(command, WriteTimeoutMs, text);
  if (!failure.empty()) {
    outcome.ExitCode = 255;
    outcome.Message = failure;
    // A killed write leaves its temporary copy behind, which blocks every later write to the file.
    if (!leftoverBefore) std::filesystem::remove(leftover, ec);
    return outcome;
  }
  // The status is the answer's last line, printed after everything ExifTool said of the file.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  const size_t lastBreak = text.rfind('\n');
  const std::string last = text.substr(lastBreak == std::string::npos ? 0 : lastBreak + 1);
  const std::string_view counts =
      std::string_view(text).substr(0, lastBreak == std::string::npos ? 0 : lastBreak);
  outcome.ExitCode = -1;
  if (last.size() > 9 && last.size() < 13 && last.rfind("{status=", 0) == 0 && last.back() == '}') {
    const std::string digits = last.substr(8, last.size() - 9);
    if (std::all_of(digits.begin(), digits.end(), ::isdigit)) outcome.ExitCode = std::stoi(digits);
  }
  const std::string writeError = lastError_;
  const std::string countError = CheckExifToolWriteCount(counts);
  outcome.Message = writeError;
  if (outcome.ExitCode != 0) {
    // A file that failed the path check has no error line of its own: the count tells.
    if (outcome.Message.empty()) outcome.Message = countError;
    return outcome;
  }
  if (!countError.empty()) {
    outcome.CountMismatch = true;
    outcome.Message = countError + (writeError.empty() ? "" : "\n" + writeError);
    return outcome;
  }

  // ExifTool may store less than it was given (a JPEG comment ends at its segment's size) or
  // another form of it, and still count the file as updated.
  std::string answer;
  if (!SessionCommand("-q\n-j\n-b\n-sep\n, \n-" + tag + "\n" + targetLine + "\n", WriteTimeoutMs, answer).empty())
    return outcome;  // the session is gone; the caller's own read-back tells the rest
  std::string stored;
  bool found = false;
  if (!ExifToolJsonValue(answer, tag, stored, found)) return outcome;
  // ExifTool prints a true or false value bare and in lower case.
  const bool sameWord = (stored == "true" || stored == "false") && LowerCaseAscii(value) == stored;
  if (stored != value && !sameWord) {
    outcome.ValueDiffers = true;
    outcome.Message = "ExifTool stored another value (" + std::to_string(stored.size()) + " bytes; " +
                      std::to_string(value.size()) + " sent)" +
                      (writeError.empty() ? "" : "\n" + writeError);
  }
  return outcome;
}

std::string TExifToolUtil::SessionCommand(const std::string& arguments, int64_t timeoutMs, std::string& text) {
  const uint64_t number = ++commandNumber_;
  const std::string ready = "{ready" + std::to_string(number) + "}";
  std::string endLine;
  auto result = platform::TChildProcess::TReadResult::Ended;
  {
    TWaitScope wait;
    if (session_->Write(arguments + "-execute" + std::to_string(number) + "\n")) {
      const Clock::time_point start = Clock::now();
      result = session_->ReadUntilLine(
          [](std::string_view line) {
            // ExifTool's own end of an answer, of any number: only it stands alone on a line.
            if (line.size() < 7 || line.substr(0, 6) != "{ready" || line.back() != '}') return false;
            return std::all_of(line.begin() + 6, line.end() - 1, ::isdigit);
          },
          timeoutMs, text, endLine, [&] {
            const int64_t done = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
            return CallWaitHook(done, timeoutMs);
          });
    }
  }
  lastError_ = session_->TakeError();
  while (!lastError_.empty() && (lastError_.back() == '\n' || lastError_.back() == '\r')) lastError_.pop_back();
  std::string failure;
  if (result == platform::TChildProcess::TReadResult::Found) {
    if (endLine == ready) return failure;
    // The end of another command: from here on no answer can be told from the next.
    failure = "ExifTool answered another command (" + endLine + ")";
  } else {
    failure = result == platform::TChildProcess::TReadResult::TimedOut   ? "ExifTool did not finish in time"
              : result == platform::TChildProcess::TReadResult::Cancelled ? "Cancelled"
                                                                           : "ExifTool ended unexpectedly";
  }
  session_->Kill();
  session_.reset();
  return failure;
}

// ---- Capabilities ----

bool ParseExifToolCapabilities(std::string_view output, TExifToolCapabilities& lists) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    std::string_view line = output.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  if (lines.size() <= 2) return false;
  WordsAfter(lines, "Supported file extensions:",
             [&](std::string_view w) { AddSorted(lists.ReadableExtensions, "." + LowerCaseAscii(w)); });
  WordsAfter(lines, "Writable file extensions:",
             [&](std::string_view w) { AddSorted(lists.WritableExtensions, "." + LowerCaseAscii(w)); });
  WordsAfter(lines, "Writable tags:", [&](std::string_view w) {
    if (w.substr(0, 4) == "File" || w.substr(0, 9) == "Directory") return;
    AddSorted(lists.WritableTags, std::string(w));
  });
  return true;
}

void TExifToolUtil::LoadCapabilities() {
  {
    std::unique_lock<std::mutex> lock = LockLoaded();
    Store().Loading = true;
    Store().Started = true;
  }
  LoadCapabilitiesNow();
}

void TExifToolUtil::LoadCapabilitiesInBackground() {
  {
    std::unique_lock<std::mutex> lock = LockLoaded();
    // Once per program run: the lists are program-wide.
    if (Store().Started) return;
    Store().Started = true;
    Store().Loading = true;
  }
  // The program may end before the worker does; its end waits for the worker first.
  static const int registered = std::atexit([] { WaitForCapabilities(); });
  (void)registered;
  std::thread([] { LoadCapabilitiesNow(); }).detach();
}

bool TExifToolUtil::CapabilitiesStarted() {
  std::lock_guard<std::mutex> lock(Store().Mutex);
  return Store().Started;
}

void TExifToolUtil::WaitForCapabilities() { LockLoaded(); }

bool TExifToolUtil::CapabilitiesReady(std::function<void()> whenReady) {
  std::lock_guard<std::mutex> lock(Store().Mutex);
  if (!Store().Loading) return true;
  if (whenReady) Store().WhenLoaded.push_back(std::move(whenReady));
  return false;
}

void TExifToolUtil::LoadCapabilitiesNow() {
  TExifToolCapabilities lists;
  try {
    const std::string globalPath = GetAppPath(apProgramExifToolFile);
    const std::string userPath = GetAppPath(apExifToolFile);
    TJSONObject cache = ReadCacheObject(globalPath);
    if (!cache.empty()) {
      lists.Global = true;
    } else {
      cache = ReadCacheObject(userPath);
    }
    auto v = cache.find("version");
    lists.CacheVersion = v != cache.end() && v->is_number_integer() ? v->get<int32_t>() : 0;
    lists.ReadableExtensions = SplitSemicolons(TextMember(cache, "readable.extensions"));
    lists.WritableExtensions = SplitSemicolons(TextMember(cache, "writable.extensions"));
    lists.WritableTags = SplitSemicolons(TextMember(cache, "writable.fields"));

    std::vector<std::string> args = {"-ver"};
    if (!lists.Global && (lists.CacheVersion != kProgramVersion || lists.ReadableExtensions.empty() ||
                          lists.WritableExtensions.empty() || lists.WritableTags.empty()))
      args = {"-ver", "-listf", "-listwf", "-listw"};
    const std::string exe = KeptExePath();
    if (IsExecutableFile(exe)) {
      platform::TProcessRequest request;
      request.Executable = exe;
      request.Arguments = args;
      request.TimeoutMs = 15000;
      platform::TProcessResult run = platform::RunProcess(request);
      if (run.Succeeded() && ParseExifToolCapabilities(run.Output, lists)) lists.CacheVersion = kProgramVersion;
    }
    if (!lists.Global) {
      // Other members of the file survive; a damaged file is simply replaced.
      TJSONObject out = ReadCacheObject(userPath);
      out["version"] = lists.CacheVersion;
      out["readable.extensions"] = JoinSemicolons(lists.ReadableExtensions);
      out["writable.extensions"] = JoinSemicolons(lists.WritableExtensions);
      out["writable.fields"] = JoinSemicolons(lists.WritableTags);
      SaveJSONFile(userPath, out);
    }
  } catch (...) {
    // Start-up goes on without ExifTool's lists; they stay as far as they were read.
  }
  std::vector<std::function<void()>> told;
  {
    std::lock_guard<std::mutex> lock(Store().Mutex);
    Store().Lists = std::move(lists);
    Store().Loading = false;
    told.swap(Store().WhenLoaded);
    Store().Loaded.notify_all();
  }
  // Outside the lock: whoever is told may read the lists at once.
  for (const std::function<void()>& tell : told) {
    try {
      tell();
    } catch (...) {
    }
  }
}

bool TExifToolUtil::IsReadableExtension(const std::string& lowerExtWithDot) {
  auto lock = LockLoaded();
  return !lowerExtWithDot.empty() && InSorted(Store().Lists.ReadableExtensions, lowerExtWithDot);
}

bool TExifToolUtil::IsWritableExtension(const std::string& extWithDot) {
  auto lock = LockLoaded();
  return !extWithDot.empty() && InSorted(Store().Lists.WritableExtensions, LowerCaseAscii(extWithDot));
}

std::vector<std::string> TExifToolUtil::GetWritableTags() {
  auto lock = LockLoaded();
  return Store().Lists.WritableTags;
}

bool TExifToolUtil::IsWritableTagName(const std::string& tag) {
  if (tag.empty() || !std::all_of(tag.begin(), tag.end(), IsTagNameChar)) return false;
  const size_t colon = tag.rfind(':');
  // ExifTool takes tag names in any case, so the checks do too.
  const std::string name = LowerCaseAscii(colon == std::string::npos ? tag : tag.substr(colon + 1));
  if (name.empty() || name.rfind("file", 0) == 0 || name.rfind("directory", 0) == 0) return false;
  static const char* const kFileActions[] = {"hardlink", "symlink", "testname", "geotag", "geosync", "geotime"};
  for (const char* bad : kFileActions)
    if (name == bad) return false;
  auto lock = LockLoaded();
  for (const std::string& writable : Store().Lists.WritableTags)
    if (writable.size() == name.size() && LowerCaseAscii(writable) == name) return true;
  return false;
}

TExifToolCapabilities TExifToolUtil::Capabilities() {
  auto lock = LockLoaded();
  return Store().Lists;
}

void TExifToolUtil::SetCapabilitiesForTesting(const TExifToolCapabilities& lists) {
  auto lock = LockLoaded();
  Store().Lists = lists;
}

}  // namespace zelv
