#include "script/script_engine.h"

#include <algorithm>
#include <charconv>
#include <deque>
#include <functional>
#include <memory>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "core/config.h"
#include "core/lang.h"
#include "core/wait_hook.h"
#include "core/work_turn.h"
#include "items/ren_info.h"
#include "metadata/base/meta_data.h"
#include "platform/date_time.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "platform/worker_process.h"
#include "script/batch_file_store.h"
#include "script/script_host.h"
#include "tags/name_tags.h"

namespace zelv {

using script_wire::TMsg;
using script_wire::TWriter;

namespace {

constexpr int64_t kLogLimit = 64 * 1024 * 1024;
// While a script runs the window is given its turn this often (painting, timers, Cancel).
constexpr uint64_t kWaitPollMs = 25;
// A worker asked to stop at the time-out that has not answered after this is killed.
constexpr uint64_t kStopGraceMs = 500;
// What is read from the worker at once.
constexpr size_t kReadBytes = size_t{1} << 20;

uint64_t (*gTickSource)() = nullptr;
int64_t gTimeoutOverride = 0;
bool gFailEngineStart = false;
int64_t gLogLimit = kLogLimit;
int64_t gEngineMemoryLimit = 0;
bool gRunning = false;
pid_t gRunningWorker = 0;
std::string gWorkerPathOverride;
std::function<bool()> gHoldRequest;
std::function<void()> gMessageHook;

uint64_t Tick() { return gTickSource ? gTickSource() : platform::GetTickCount(); }

// "3 s", "3.5 s", "3.01 s".
std::string SecondsText(int64_t ms) {
  std::string text = std::to_string(ms / 1000);
  if (ms % 1000 != 0) {
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%03d", static_cast<int>(ms % 1000));
    std::string digits(fraction);
    while (digits.back() == '0') digits.pop_back();
    text += digits;
  }
  return text + " s";
}

// While a run's loop waits on a read a tag makes: whether the window's turn is due, and the turn
// itself (false: the time-out came, or Cancel).
std::function<bool()> gTurnDue, gGiveTurn;

// The file tags of a template the script evaluates read by the store's rules too: the script
// cannot reach through a tag what it cannot read itself. A tag reads in pieces like the script's
// own reads, with the window's turn between them; the time-out or Cancel ends the read, which
// fails the template.
bool ReadForTags(const std::string& path, int64_t offset, int64_t count, std::string& text) {
  try {
    const std::unique_ptr<TFileStoreRead> read = TBatchFileStore::StartReadText(path, offset, count);
    while (!read->Step([] { return gTurnDue && gTurnDue(); }))
      if (gGiveTurn && !gGiveTurn()) throw Exception("The read was stopped");
    text = read->Text();
  } catch (const EFileStoreNotFound&) {
    return false;
  }
  return true;
}

// How a worker that ended without its account ended.
std::string EndText(const platform::TWorkerProcess::TEnd& end) {
  std::string text = "The script engine stopped: ";
  if (end.Signal != 0) return text + "killed by signal " + std::to_string(end.Signal);
  if (end.Exited && end.Code == 3) return text + "out of memory";
  // The worker names what it refuses before it ends; without that, its end says this much.
  if (end.Exited && end.Code == 4) return text + "it could not read what the program sent";
  if (end.Exited) return text + "it ended with code " + std::to_string(end.Code);
  return text + "its connection broke";
}

// What goes to the worker, in order: messages of the program's own making and texts sent from
// where they lie.
class TOutQueue {
public:
  void Own(std::string bytes) {
    if (bytes.empty()) return;
    pending_ += bytes.size();
    owned_.push_back(std::move(bytes));
    pieces_.push_back({owned_.back(), true});
  }
  void View(std::string_view bytes) {
    if (bytes.empty()) return;
    pending_ += bytes.size();
    pieces_.push_back({bytes, false});
  }
  size_t Pending() const { return pending_; }
  platform::TWorkerProcess::TIo Exchange(platform::TWorkerProcess& worker, std::string& in, size_t maxRead,
                                         int timeoutMs) {
    const std::string_view front = pieces_.empty() ? std::string_view() : pieces_.front().Bytes;
    const size_t before = pos_;
    const auto io = worker.Exchange(in, maxRead, front, pos_, timeoutMs);
    pending_ -= pos_ - before;
    if (!pieces_.empty() && pos_ == front.size()) {
      if (pieces_.front().Owned) owned_.pop_front();
      pieces_.pop_front();
      pos_ = 0;
    }
    return io;
  }

private:
  struct TPiece {
    std::string_view Bytes;
    bool Owned;
  };
  std::deque<std::string> owned_;  // a deque keeps its strings in place as it grows
  std::deque<TPiece> pieces_;
  size_t pos_ = 0, pending_ = 0;
};

// The size of the items' values, for the worker's memory limit.
int64_t ItemBytes(const std::vector<TRenInfo*>& items) {
  int64_t bytes = 0;
  for (const TRenInfo* item : items)
    bytes += static_cast<int64_t>(item->Name.size() + item->NewName.size() + item->Path.str().size() +
                                  item->NewPath.str().size() + item->Ext.size() + item->FileName.size() +
                                  item->ErrorMessage.str().size()) + 160;
  return bytes;
}

bool IsScriptIdentifier(const std::string& key) {
  if (key.empty()) return false;
  for (size_t i = 0; i < key.size(); ++i) {
    const char c = key[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (i == 0 ? !letter : !(letter || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

}  // namespace

void TScriptConsoleLog::push_back(std::string_view line) {
  // Each line is kept with the line break that ends it in Text().
  lines_.push_back({text_.Append(line, "\n"), line.size()});
}

void TScriptConsoleLog::clear() {
  // A run's log goes with the next run: its memory is given back, not kept for the largest log.
  text_.clear();
  std::deque<TLine>().swap(lines_);
}

std::string_view TScriptConsoleLog::operator[](size_t index) const {
  const TLine& line = lines_[index];
  return text_.At(line.Place, static_cast<size_t>(line.Size) + 1).substr(0, static_cast<size_t>(line.Size));
}

size_t TScriptConsoleLog::HeldBytes() const {
  // The deque's blocks of records, and its map of them.
  constexpr size_t kBlockBytes = 512;
  const size_t blocks = lines_.size() * sizeof(TLine) / kBlockBytes + 1;
  return text_.HeldBytes() + blocks * (kBlockBytes + sizeof(void*)) + sizeof(lines_);
}

std::vector<std::string> TScriptConsoleLog::Lines() const {
  std::vector<std::string> lines;
  lines.reserve(size());
  for (std::string_view line : *this) lines.emplace_back(line);
  return lines;
}

TScriptRunState& ScriptRunState() {
  static TScriptRunState state;
  return state;
}

const std::string& ScriptWorkerPath() {
  static const std::string path = [] {
    const std::string executable = platform::ExecutablePath();
    const size_t slash = executable.rfind('/');
    if (slash != std::string::npos) {
      const std::string beside = executable.substr(0, slash + 1) + script_wire::kWorkerName;
      if (platform::TWorkerProcess::IsRunnable(beside)) return beside;
    }
    return std::string(ZELV_SCRIPT_WORKER_BUILD_PATH);
  }();
  return path;
}

int64_t TBatchMethod_Script_QuickJS::TimeoutMs(size_t itemCount) {
  return 3000 + 10 * static_cast<int64_t>(itemCount);
}

void TBatchMethod_Script_QuickJS::Execute() {
  TScriptRunState& state = ScriptRunState();
  // The window serves events while a script runs; nothing it does may start a second run.
  if (gRunning) throw std::logic_error("A script is already running");
  gRunning = true;
  struct TRunningReset {
    ~TRunningReset() {
      gRunning = false;
      gRunningWorker = 0;
      gTurnDue = nullptr;
      gGiveTurn = nullptr;
    }
  } runningReset;
  state.HasRun = true;
  state.ScriptErrorText.clear();
  state.ScriptStackText.clear();
  state.ScriptConsoleLog.clear();
  const int64_t timeoutMs = gTimeoutOverride > 0 ? gTimeoutOverride : TimeoutMs(Items.size());
  const TTagFileReaderScope tagFiles(&ReadForTags);
  TWaitScope wait(TLang::Translate("Running script..."));

  // What the worker would refuse is not sent: the run fails, saying what was too large.
  for (const std::string* text : {&PreScript, &Script}) {
    if (text->size() + 1 > script_wire::kMaxProgramMessage) {
      state.ScriptErrorText = "The script engine was not given " +
                              script_wire::OverLimitText(text == &PreScript ? TMsg::PreScript : TMsg::ItemScript,
                                                         script_wire::kMaxProgramMessage);
      return;
    }
  }
  for (size_t i = 0; i < Items.size(); ++i) {
    if (TScriptHost::ItemBytes(*Items[i]) + 8 + 1 > script_wire::kMaxItemMessage) {
      state.ScriptErrorText = "The script engine was not given " +
                              script_wire::OverLimitText(TMsg::Items, script_wire::kMaxItemMessage) + " (item " +
                              std::to_string(i + 1) + ")";
      return;
    }
  }

  platform::TWorkerProcess worker;
  std::string startError;
  const std::string& workerPath = gWorkerPathOverride.empty() ? ScriptWorkerPath() : gWorkerPathOverride;
  // A worker is a new process whose every page is new: large pages for its heap save it most of
  // the page faults of a run over many items.
  if (gFailEngineStart || !worker.Start(workerPath, {}, startError, {"GLIBC_TUNABLES=glibc.malloc.hugetlb=1"})) {
    // A method that could not run must not let a real batch go on as if it had.
    state.ScriptErrorText = "Could not start the script engine";
    return;
  }
  gRunningWorker = worker.Pid();

  TScriptHost host(Items, gLogLimit, &Tick);
  TOutQueue out;
  std::string in;
  size_t inPos = 0, nextItem = 0;
  {
    std::string start;
    TWriter(start, TMsg::Start)
        .I64(static_cast<int64_t>(Items.size()))
        .U8(ApplyTo)
        .U8(Config.ScriptStrict ? 1 : 0)
        .I64(gLogLimit)
        .I64(timeoutMs)
        .I64(ItemBytes(Items) + static_cast<int64_t>(PreScript.size() + Script.size()))
        .I64(gEngineMemoryLimit);
    out.Own(std::move(start));
    // The scripts go from where they lie: a text of megabytes is not copied on its way.
    out.Own(script_wire::TextMessageHead(TMsg::PreScript, PreScript.size()));
    out.View(PreScript);
    out.Own(script_wire::TextMessageHead(TMsg::ItemScript, Script.size()));
    out.View(Script);
  }
  bool allSent = false;

  enum class TEnd { Reported, Cancelled, TimedOut, Died, Refused, WorkerRefused } end = TEnd::Died;
  std::string refusedText;
  const uint64_t start = Tick();
  uint64_t lastWait = start, stopTick = 0;
  bool stopSent = false;
  auto elapsedAt = [&](uint64_t now) { return static_cast<int64_t>(now - start - host.ExcludedMs()); };
  gTurnDue = [&] { return Tick() - lastWait >= kWaitPollMs; };
  // The window's turn: the batch the script runs in is told the items the loop has done since
  // the last turn (its progress moves with them), the wait's window shows them too, and either
  // may stop the run.
  int64_t toldDone = 0;
  auto giveTurn = [&](int64_t elapsed) {
    const int64_t done = host.ItemsDone();
    SetWaitProgress(done, static_cast<int64_t>(Items.size()));
    const bool goOn = WorkTurn(static_cast<uint64_t>(done - toldDone));
    toldDone = done;
    return CallWaitHook(elapsed, timeoutMs) && goOn;
  };
  bool turnCancelled = false, turnTimedOut = false;
  gGiveTurn = [&] {
    lastWait = Tick();
    const int64_t elapsed = elapsedAt(lastWait);
    if (elapsed >= timeoutMs) {
      turnTimedOut = true;
      return false;
    }
    if (!giveTurn(elapsed)) {
      turnCancelled = true;
      return false;
    }
    return true;
  };
  for (;;) {
    // The items go in pieces as the worker takes them, so the program never holds them twice.
    while (!allSent && out.Pending() < script_wire::kItemChunkBytes) {
      std::string chunk;
      if (nextItem == Items.size()) {
        TWriter(chunk, TMsg::Run);
        allSent = true;
      } else {
        // As many items as fit in a message's bytes (at least one), and no more than a count.
        const size_t first = nextItem;
        size_t bytes = 8, count = 0;
        while (first + count < Items.size() && count < script_wire::kItemsPerMessage) {
          const size_t more = TScriptHost::ItemBytes(*Items[first + count]);
          if (count > 0 && bytes + more + 1 > script_wire::kMaxItemMessage) break;
          bytes += more;
          ++count;
        }
        TWriter writer(chunk, TMsg::Items);
        writer.U32(static_cast<uint32_t>(first)).U32(static_cast<uint32_t>(count));
        for (const size_t end = first + count; nextItem < end; ++nextItem)
          TScriptHost::WriteItem(writer, *Items[nextItem]);
      }
      out.Own(std::move(chunk));
    }

    const uint64_t now = Tick();
    const int64_t elapsed = elapsedAt(now);
    if (!stopSent && elapsed >= timeoutMs) {
      // The engine stops at its next check, and its account names the place it stopped.
      worker.Interrupt();
      stopSent = true;
      stopTick = now;
    }
    if (stopSent && now - stopTick >= kStopGraceMs) {
      end = TEnd::TimedOut;
      break;
    }
    if (now - lastWait >= kWaitPollMs) {
      lastWait = now;
      // The window keeps serving while the script runs, and its Cancel ends the run at once.
      if (!giveTurn(elapsed)) {
        end = TEnd::Cancelled;
        break;
      }
    }
    if (host.Busy()) {
      // A long answer is worked on until the window's next turn is due; the time-out and Cancel
      // act between its pieces.
      std::string reply;
      host.Continue(reply, stopSent || elapsedAt(Tick()) >= timeoutMs,
                    [&] { return Tick() - lastWait >= kWaitPollMs; });
      if (!reply.empty()) out.Own(std::move(reply));
      out.View(host.TakeLentText());
    }
    int64_t waitMs = static_cast<int64_t>(kWaitPollMs) - static_cast<int64_t>(Tick() - lastWait);
    if (!stopSent) waitMs = std::min(waitMs, timeoutMs - elapsed);
    const auto io = out.Exchange(worker, in, kReadBytes,
                                 host.Busy() ? 0 : static_cast<int>(std::clamp<int64_t>(waitMs, 1, kWaitPollMs)));

    // Whole messages are handled; the clock is looked at between every two, so neither a stream
    // of small ones nor a run of large ones keeps the window from its turn.
    bool finished = false, starved = false;
    for (int handled = 0;; ++handled) {
      if (handled > 0 && Tick() - lastWait >= kWaitPollMs) break;
      // The worker waits for the answer being made; it sends nothing meanwhile.
      if (host.Busy()) break;
      script_wire::TMsg type{};
      std::string_view payload;
      size_t size = 0;
      uint32_t limit = 0;
      const auto split = script_wire::SplitMessage(std::string_view(in).substr(inPos), &script_wire::WorkerMessageLimit,
                                                   type, payload, size, limit);
      if (split == script_wire::TSplit::TooLarge) {
        refusedText = script_wire::OverLimitText(type, limit);
        end = TEnd::Refused;
        finished = true;
        break;
      }
      if (split != script_wire::TSplit::Whole) {
        starved = true;
        break;
      }
      // A test may keep a request waiting, as a slow answer would: the worker waits, the
      // window's turns go on.
      if (type == TMsg::Call && gHoldRequest && gHoldRequest()) break;
      inPos += size;
      if (gMessageHook) gMessageHook();
      const bool stop = stopSent || elapsedAt(Tick()) >= timeoutMs;
      std::string reply;
      const TScriptHost::TStatus status = host.Handle(type, payload, reply, stop);
      // A tag's file read gave the window its turn: Cancel there ends the run now, and a
      // time-out there is the answer's (the read it ended gives nothing).
      if (turnCancelled) {
        end = TEnd::Cancelled;
        finished = true;
        break;
      }
      if (turnTimedOut) {
        turnTimedOut = false;
        reply.clear();
        TScriptHost::StopReply(reply);
      }
      if (!reply.empty()) out.Own(std::move(reply));
      out.View(host.TakeLentText());
      if (status == TScriptHost::TStatus::Done) {
        end = TEnd::Reported;
        finished = true;
        break;
      }
      if (status == TScriptHost::TStatus::Malformed) {
        refusedText = host.Problem();
        end = TEnd::Refused;
        finished = true;
        break;
      }
      if (status == TScriptHost::TStatus::WorkerRefused) {
        end = TEnd::WorkerRefused;
        finished = true;
        break;
      }
    }
    if (inPos > 0 && (inPos == in.size() || inPos > kReadBytes)) {
      in.erase(0, inPos);
      inPos = 0;
    }
    if (finished) break;
    // Gone, and nothing whole left of what it sent: the worker ended without its account.
    if (io == platform::TWorkerProcess::TIo::Closed && starved) {
      end = TEnd::Died;
      break;
    }
  }

  const int64_t elapsed = elapsedAt(Tick());
  // A time-out in the pre-batch script says so, as its errors name it.
  auto timeoutText = [&] {
    return "Script timed out after " + SecondsText(timeoutMs) +
           (host.Stage() == script_wire::TStage::PreScript ? " (pre-batch script)" : "");
  };
  switch (end) {
    case TEnd::Reported:
      worker.Abandon();
      state.ScriptStackText = host.StackText();
      // The worker stops only when the program tells it to, at the time-out.
      if (host.Interrupted()) {
        state.ScriptErrorText = timeoutText();
        state.ScriptConsoleLog.push_back("Script timeout: Running time: " + std::to_string(elapsed) + "ms");
      } else {
        state.ScriptErrorText = host.ErrorText();
      }
      break;
    case TEnd::Cancelled:
      worker.Kill();
      worker.Abandon();
      host.RestoreItems();
      state.ScriptErrorText = "Cancelled";
      state.ScriptConsoleLog.push_back("Script cancelled: Running time: " + std::to_string(elapsed) + "ms");
      break;
    case TEnd::TimedOut:
      worker.Kill();
      worker.Abandon();
      host.RestoreItems();
      state.ScriptErrorText = timeoutText();
      state.ScriptConsoleLog.push_back("Script timeout: Running time: " + std::to_string(elapsed) + "ms");
      break;
    case TEnd::Died:
      host.RestoreItems();
      state.ScriptErrorText = EndText(worker.Wait());
      break;
    case TEnd::Refused:
      worker.Kill();
      worker.Abandon();
      host.RestoreItems();
      state.ScriptErrorText = "The script engine sent " + refusedText;
      break;
    case TEnd::WorkerRefused:
      worker.Kill();
      worker.Abandon();
      host.RestoreItems();
      state.ScriptErrorText = "The script engine refused " + host.Problem();
      break;
  }
  if (host.DroppedLines() > 0)
    state.ScriptConsoleLog.push_back("Log limit reached: " + std::to_string(host.DroppedLines()) + " lines not kept");
}

void TBatchMethod_Script_QuickJS::GetCompletions(const std::string& word, std::vector<std::string>& list) {
  list.clear();
  if (word == "app" || word == "document" || word == "window") {
    list = {"currentIndex: integer [readonly]",
            "currentItem: object [readonly]",
            "exifToolValue(tag): string",
            "formatDate(date, format): string",
            "getItem(index): object",
            "itemCount: integer [readonly]",
            "log(str)",
            "parseTags(tags): string",
            "prevItem: object [readonly]",
            "readFileLines(filename): array",
            "readFileText(filename): string",
            "readFileText(filename, index, count): string",
            "readFilePdf(filename, page): string"};
  } else if (word == "item") {
    list = {"createdDate: string", "checked: boolean",  "errorcode: integer",  "errorMessage: string",
            "ext: string",         "filename: string",  "isAudio: boolean",    "isDocument: boolean",
            "isImage: boolean",    "isVideo: boolean",  "GPSExists: boolean",  "mediaDate: string",
            "mediaType: string",   "modifiedDate: string", "name: string",     "newBasename: string",
            "newExt: string",      "newName: string",   "newPath: string",     "path: string",
            "size: integer",       "csv(columnIndex): string", "metadata(fieldName): string"};
    for (const std::string& key : TMetaDataDictionary::GetAllKeyNames())
      list.push_back(IsScriptIdentifier(key) ? key + ": string" : "metadata('" + key + "'): string");
  } else if (word.empty()) {
    list = {"app: object", "item: object"};
  }
}

double ParseScriptDateTime(const std::string& text) {
  if (text.size() < 19) return 0;
  auto number = [&](size_t pos, size_t length, int& out) {
    const char* first = text.data() + pos;
    const char* last = first + length;
    for (const char* p = first; p < last; ++p)
      if (*p < '0' || *p > '9') return false;
    return std::from_chars(first, last, out).ec == std::errc();
  };
  TDateParts parts;
  if (!number(0, 4, parts.Year) || !number(5, 2, parts.Month) || !number(8, 2, parts.Day) ||
      !number(11, 2, parts.Hour) || !number(14, 2, parts.Minute) || !number(17, 2, parts.Second))
    return 0;
  TDateTime value = 0;
  if (!TryEncodeDateTime(parts, value)) return 0;
  if (text.find_first_of("Zz") != std::string::npos) value = UTCToLocal(value);
  return value;
}

namespace script_test_hooks {
void SetTimeoutMs(int64_t ms) { gTimeoutOverride = ms; }
void SetFailEngineStart(bool fail) { gFailEngineStart = fail; }
void SetLogLimit(int64_t bytes) { gLogLimit = bytes > 0 ? bytes : kLogLimit; }
void SetEngineMemoryLimit(int64_t bytes) { gEngineMemoryLimit = bytes > 0 ? bytes : 0; }
void SetTickSource(uint64_t (*tick)()) { gTickSource = tick; }
uint64_t TurnPeriodMs() { return kWaitPollMs; }
uint64_t StopGraceMs() { return kStopGraceMs; }
void SetMessageHook(std::function<void()> hook) { gMessageHook = std::move(hook); }
pid_t RunningWorker() { return gRunningWorker; }
void SetWorkerPath(const std::string& path) { gWorkerPathOverride = path; }
void SetRequestHold(std::function<bool()> hold) { gHoldRequest = std::move(hold); }
}  // namespace script_test_hooks

}  // namespace zelv
