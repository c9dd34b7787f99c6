// The program's side of one script run: what the worker sends is read here, as untrusted input,
// and applied to the items or answered. A message it cannot read, or one that names what does
// not exist, ends the run.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/text_pieces.h"
#include "script/script_wire.h"

namespace zelv {

class TRenInfo;
class TFileStoreRead;

class TScriptHost {
public:
  // tick is the run's millisecond clock.
  TScriptHost(const std::vector<TRenInfo*>& items, int64_t logLimit, uint64_t (*tick)());
  ~TScriptHost();

  enum class TStatus { Going, Done, Malformed, WorkerRefused };
  // Handles one message; the answer to a call goes onto out, with the stop flag set when stop
  // is true (the time-out came: the call is then answered at once, and nothing is done for it).
  TStatus Handle(script_wire::TMsg type, std::string_view payload, std::string& out, bool stop);

  // A call whose answer takes long (a file read, a PDF's texts) is worked on in pieces: while
  // Busy, Continue works on it until timeUp() says so, then the answer goes onto out. No other
  // message is handled meanwhile (the worker waits for the answer).
  bool Busy() const;
  void Continue(std::string& out, bool stop, const std::function<bool()>& timeUp);

  // The source the engine was last said to run (0 before the pre-batch script).
  script_wire::TStage Stage() const { return stage_; }
  // The items the engine's loop has done, as it last said (0 to the item count).
  int64_t ItemsDone() const { return itemsDone_; }

  // The worker's account of the run, once Handle said Done.
  bool Failed() const { return failed_; }
  bool Interrupted() const { return interrupted_; }
  const std::string& ErrorText() const { return errorText_; }
  const std::string& StackText() const { return stackText_; }
  // Why a message was refused (WorkerRefused: what the worker refused).
  const std::string& Problem() const { return problem_; }
  int64_t DroppedLines() const { return droppedLines_; }
  // Time the program spent on the run's first ExifTool load, which is not the script's.
  uint64_t ExcludedMs() const { return excludedMs_; }

  // A text that follows the last answer from where it lies (empty when none); taken once.
  std::string_view TakeLentText() { return std::exchange(lentText_, std::string_view()); }

  // Gives every item back the values it had before the run (when the run ended without the
  // worker's account, nothing of it holds).
  void RestoreItems();

  // Writes the values the worker is given of an item; ItemBytes is what that adds to a message.
  static void WriteItem(script_wire::TWriter& writer, const TRenInfo& item);
  static size_t ItemBytes(const TRenInfo& item);
  // The answer that tells the worker to stop, and gives nothing.
  static void StopReply(std::string& out);

private:
  // What an item had before the run changed one of its values, kept once per item and value.
  enum : uint8_t { kNewName = 1, kNewPath = 2, kScriptLog = 4, kNewModifiedDate = 8, kNewCreatedDate = 16 };
  struct TSaved {
    int32_t Index;
    uint8_t Field;
    std::string Text;
    double Date;
  };
  TStatus Refuse(std::string problem);
  TRenInfo* Item(int32_t index);
  void Save(int32_t index, uint8_t field);
  bool AcceptLog(int64_t bytes);
  // A line of the program's own for the console (a refused file read), under the log limit.
  void AddConsoleLine(const std::string& line);
  TStatus HandleCall(script_wire::TReader& reader, std::string& out, bool stop);
  // Answers a file request once its read is done (or failed), with its console line.
  void Answer(std::string& out, bool stop, const std::function<bool()>& timeUp);
  void FailedRead(const std::string& message, bool stop);

  const std::vector<TRenInfo*> items_;
  std::vector<TSaved> saved_;
  // The items' logs, apart: they share their chunks with the items, so keeping one costs little.
  std::vector<std::pair<int32_t, TTextPieces>> savedLogs_;
  std::vector<uint8_t> savedFields_;  // per item
  int64_t logLimit_;
  int64_t logBytes_ = 0;
  int64_t droppedLines_ = 0;
  uint64_t (*tick_)();
  uint64_t excludedMs_ = 0;
  std::unordered_set<int32_t> exifToolExcluded_;  // items whose ExifTool read was left out
  bool failed_ = false, interrupted_ = false;
  std::string errorText_, stackText_, problem_;
  std::string_view lentText_;
  script_wire::TStage stage_{};
  int64_t itemsDone_ = 0;
  // The file request in progress.
  struct TPending {
    script_wire::TCall Call{};
    std::string Name;
    int64_t B = 0, C = 0;
    std::unique_ptr<TFileStoreRead> Read;
  };
  std::unique_ptr<TPending> pending_;
};

}  // namespace zelv
