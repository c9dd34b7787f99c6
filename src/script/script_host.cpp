#include "script/script_host.h"

#include <cstring>
#include <exception>
#include <limits>
#include <memory>

#include "core/date_format.h"
#include "core/folder_text.h"
#include "core/utf8.h"
#include "items/new_value_tally.h"
#include "items/ren_info.h"
#include "script/batch_file_store.h"
#include "script/script_engine.h"
#include "tags/prepared_tags.h"

namespace zelv {

using script_wire::TCall;
using script_wire::TMsg;
using script_wire::TReader;
using script_wire::TReplyKind;
using script_wire::TWriter;

namespace {

// Every text from the worker is UTF-8 without a zero byte: the engine's texts are converted so
// before they leave it, and anything else did not come from it.
bool CleanText(std::string_view text) { return text.find('\0') == std::string_view::npos && IsValidUtf8(text); }

void Reply(std::string& out, bool stop, TReplyKind kind, std::string_view text = {}) {
  TWriter(out, TMsg::Reply).U8(stop ? 1 : 0).U8(static_cast<uint8_t>(kind)).Text(text);
}

// The head of a text reply whose text follows from where it lies.
void ReplyHead(std::string& out, bool stop, size_t textSize) {
  const size_t at = out.size();
  TWriter(out, TMsg::Reply).U8(stop ? 1 : 0).U8(static_cast<uint8_t>(TReplyKind::Text)).U32(static_cast<uint32_t>(textSize));
  uint32_t count = 0;
  std::memcpy(&count, &out[at], 4);
  count += static_cast<uint32_t>(textSize);
  std::memcpy(&out[at], &count, 4);
}

// A count the worker adds to: it stays at the largest value rather than wrap, whatever the worker
// sends (more lines than that were never logged anyway).
void AddCount(int64_t& sum, int64_t more) {
  sum = more > std::numeric_limits<int64_t>::max() - sum ? std::numeric_limits<int64_t>::max() : sum + more;
}

// Texts from this size on are not copied into their reply.
constexpr size_t kLendFrom = size_t{64} << 10;

}  // namespace

TScriptHost::TScriptHost(const std::vector<TRenInfo*>& items, int64_t logLimit, uint64_t (*tick)())
    : items_(items), logLimit_(logLimit), tick_(tick) {}

TScriptHost::~TScriptHost() = default;

size_t TScriptHost::ItemBytes(const TRenInfo& item) {
  // Seven texts with their byte counts, three dates, the code, the size and the flags.
  return item.Name.size() + item.NewName.size() + item.Path.str().size() + item.NewPath.str().size() +
         item.Ext.size() + item.FileName.size() + item.ErrorMessage.str().size() + 7 * 4 + 3 * 8 + 4 + 8 + 1;
}

void TScriptHost::WriteItem(TWriter& writer, const TRenInfo& item) {
  writer.Text(item.Name)
      .Text(item.NewName)
      .Text(item.Path.str())
      .Text(item.NewPath.str())
      .Text(item.Ext)
      .Text(item.FileName)
      .Text(item.ErrorMessage.str())
      .F64(item.MediaDate)
      .F64(item.ModifiedDate)
      .F64(item.CreatedDate)
      .I32(item.ErrorCode)
      .I64(item.FileInfoError() != 0 ? -int64_t{item.FileInfoError()} : item.Size)
      .U8(static_cast<uint8_t>((item.IsImage ? script_wire::kIsImage : 0) | (item.IsVideo ? script_wire::kIsVideo : 0) |
                               (item.IsAudio ? script_wire::kIsAudio : 0) |
                               (item.IsDocument ? script_wire::kIsDocument : 0) |
                               (item.GPSExists ? script_wire::kGPSExists : 0) | (item.Checked ? script_wire::kChecked : 0) |
                               (item.FileInfoError() != 0 ? script_wire::kFileInfoUnknown : 0)));
}

TScriptHost::TStatus TScriptHost::Refuse(std::string problem) {
  problem_ = std::move(problem);
  return TStatus::Malformed;
}

TRenInfo* TScriptHost::Item(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= items_.size()) return nullptr;
  return items_[static_cast<size_t>(index)];
}

void TScriptHost::Save(int32_t index, uint8_t field) {
  if (savedFields_.empty()) savedFields_.assign(items_.size(), 0);
  uint8_t& saved = savedFields_[static_cast<size_t>(index)];
  if (saved & field) return;
  saved |= field;
  const TRenInfo& item = *items_[static_cast<size_t>(index)];
  if (field == kScriptLog) {
    // Shares the log's chunks: the log of an earlier run is not copied.
    savedLogs_.emplace_back(index, item.ScriptLog.Pieces());
    return;
  }
  TSaved& entry = saved_.emplace_back(TSaved{index, field, {}, 0});
  switch (field) {
    case kNewName:
      entry.Text = item.NewName;
      break;
    case kNewPath:
      entry.Text = item.NewPath.str();
      break;
    case kNewModifiedDate:
      entry.Date = item.NewModifiedDate;
      break;
    default:
      entry.Date = item.NewCreatedDate;
      break;
  }
}

void TScriptHost::RestoreItems() {
  for (TSaved& saved : saved_) {
    TRenInfo& item = *items_[static_cast<size_t>(saved.Index)];
    switch (saved.Field) {
      case kNewName:
        item.NewName = std::move(saved.Text);
        break;
      case kNewPath:
        item.NewPath = saved.Text;
        break;
      case kNewModifiedDate:
        item.NewModifiedDate = saved.Date;
        break;
      default:
        item.NewCreatedDate = saved.Date;
        break;
    }
  }
  for (auto& [index, log] : savedLogs_) items_[static_cast<size_t>(index)]->ScriptLog = std::move(log);
  saved_.clear();
  savedLogs_.clear();
  savedFields_.clear();
}

// Log lines are kept outside the engine's memory limit, so they have their own.
bool TScriptHost::AcceptLog(int64_t bytes) {
  if (bytes > logLimit_ - logBytes_) {
    AddCount(droppedLines_, 1);
    return false;
  }
  logBytes_ += bytes;
  return true;
}

void TScriptHost::AddConsoleLine(const std::string& line) {
  if (AcceptLog(script_wire::LogLineCost(line.size(), false))) ScriptRunState().ScriptConsoleLog.push_back(line);
}

TScriptHost::TStatus TScriptHost::Handle(TMsg type, std::string_view payload, std::string& out, bool stop) {
  TReader reader(payload);
  switch (type) {
    case TMsg::Log: {
      const int32_t index = reader.I32();
      const std::string_view line = reader.Text();
      if (!reader.Finished() || !CleanText(line)) return Refuse("a log line that cannot be read");
      if (line.size() > script_wire::kMaxLogLineBytes)
        return Refuse("a log line over " + script_wire::ByteSizeText(script_wire::kMaxLogLineBytes));
      TRenInfo* item = Item(index);
      if (!item && index != -1) return Refuse("a log line for no item");
      if (!AcceptLog(script_wire::LogLineCost(line.size(), item != nullptr))) return TStatus::Going;
      if (item) {
        Save(index, kScriptLog);
        item->ScriptLog.Append(line, "\r\n");
      }
      ScriptRunState().ScriptConsoleLog.push_back(line);
      return TStatus::Going;
    }
    case TMsg::LogDropped: {
      const int64_t count = reader.I64();
      if (!reader.Finished() || count < 0) return Refuse("a message that cannot be read");
      AddCount(droppedLines_, count);
      return TStatus::Going;
    }
    case TMsg::Stage: {
      const uint8_t stage = reader.U8();
      if (!reader.Finished() || stage < static_cast<uint8_t>(script_wire::TStage::PreScript) ||
          stage > static_cast<uint8_t>(script_wire::TStage::ItemScript))
        return Refuse("a message that cannot be read");
      stage_ = static_cast<script_wire::TStage>(stage);
      return TStatus::Going;
    }
    case TMsg::Progress: {
      // A count of the items: it lies within the list and never goes back.
      const int64_t done = reader.I64();
      if (!reader.Finished()) return Refuse("a progress report that cannot be read");
      if (done < 0 || done > static_cast<int64_t>(items_.size()))
        return Refuse("a progress report beyond the items");
      if (done < itemsDone_) return Refuse("a progress report that goes back");
      itemsDone_ = done;
      return TStatus::Going;
    }
    case TMsg::Refused: {
      // The worker names one of the program's messages; the text is the program's own.
      const uint8_t what = reader.U8();
      const uint8_t why = reader.U8();
      if (!reader.Finished()) return Refuse("a message that cannot be read");
      const auto type = static_cast<TMsg>(what);
      const uint32_t limit = script_wire::ProgramMessageLimit(type);
      if (why == static_cast<uint8_t>(script_wire::TRefusal::TooLarge))
        problem_ = script_wire::OverLimitText(type, limit);
      else
        problem_ = (limit == 0 ? std::string("a message of an unknown kind") : script_wire::MessageWhat(type)) +
                   " that cannot be read";
      return TStatus::WorkerRefused;
    }
    case TMsg::Set: {
      const int32_t index = reader.I32();
      const std::string_view name = reader.Text();
      const std::string_view value = reader.Text();
      if (!reader.Finished() || !CleanText(value)) return Refuse("an item change that cannot be read");
      TRenInfo* item = Item(index);
      if (!item) return Refuse("a change of no item");
      const size_t bound = script_wire::MaxSetValueBytes(name);
      if (bound == 0) return Refuse("a change of an unknown property");
      if (value.size() > bound) {
        const char* what = name == "newname" ? "a new name" : name == "newpath" ? "a new folder" : "a date text";
        return Refuse(std::string(what) + " over " + script_wire::ByteSizeText(bound));
      }
      if (name == "newname" || name == "newpath") {
        // The list's new values are bounded as a whole too: past it the run stops.
        const int64_t before = NewValueBytes(*item);
        if (name == "newname") {
          Save(index, kNewName);
          item->NewName = value;
        } else {
          Save(index, kNewPath);
          item->NewPath = ResolveFolderFrom(item->Path.str(), value);
        }
        if (TNewValueTally* tally = CurrentNewValueTally()) tally->Note(*item, before);
      } else {
        const double date = ParseScriptDateTime(std::string(value));
        if (date > 0) {
          if (name == "newmodifieddate") {
            Save(index, kNewModifiedDate);
            item->SetNewModifiedDate(date);
          } else {
            Save(index, kNewCreatedDate);
            item->SetNewCreatedDate(date);
          }
        }
      }
      return TStatus::Going;
    }
    case TMsg::Call:
      return HandleCall(reader, out, stop);
    case TMsg::Done: {
      const uint8_t failed = reader.U8();
      const uint8_t interrupted = reader.U8();
      const std::string_view error = reader.Text();
      const std::string_view stack = reader.Text();
      if (!reader.Finished() || failed > 1 || interrupted > 1 || !CleanText(error) || !CleanText(stack))
        return Refuse("an end of the run that cannot be read");
      failed_ = failed != 0;
      interrupted_ = interrupted != 0;
      // A failure without a reason is still a failure.
      errorText_ = !failed_ ? std::string() : error.empty() ? std::string("Uncaught exception") : std::string(error);
      stackText_ = stack;
      return TStatus::Done;
    }
    default:
      break;
  }
  return Refuse("a message of an unknown kind");
}

TScriptHost::TStatus TScriptHost::HandleCall(TReader& reader, std::string& out, bool stop) {
  const uint8_t call = reader.U8();
  const int32_t index = reader.I32();
  const std::string text(reader.Text());
  const int64_t b = reader.I64();
  const int64_t c = reader.I64();
  const double d = reader.F64();
  if (!reader.Finished() || !CleanText(text)) return Refuse("a request that cannot be read");
  if (text.size() > script_wire::kMaxCallTextBytes)
    return Refuse("a request over " + script_wire::ByteSizeText(script_wire::kMaxCallTextBytes));
  TRenInfo* item = Item(index);
  const bool itemCall = call >= static_cast<uint8_t>(TCall::ParseTags) && call <= static_cast<uint8_t>(TCall::Csv);
  if (itemCall && !item) return Refuse("a request about no item");
  if (call < static_cast<uint8_t>(TCall::ParseTags) || call > static_cast<uint8_t>(TCall::FormatDate))
    return Refuse("a request of an unknown kind");
  // After the time-out the worker only stops: nothing is done for it, and nothing is logged.
  if (stop) {
    Reply(out, stop, TReplyKind::Undefined);
    return TStatus::Going;
  }
  try {
    switch (static_cast<TCall>(call)) {
      case TCall::ParseTags: {
        std::string result;
        ApplyTags(result, text, *item, index);
        Reply(out, stop, TReplyKind::Text, result);
        return TStatus::Going;
      }
      case TCall::ExifToolValue: {
        // Having ExifTool read an item (with the next items of the list, as many as the list's
        // metadata store has room for) is the program's work, not the script's: the first such
        // read of each item in a run is left out of the script's time.
        const bool exclude = !item->ExifToolLoaded && exifToolExcluded_.insert(index).second;
        const uint64_t before = tick_();
        const std::string value = item->NeedExifToolValue(text);
        if (exclude) excludedMs_ += tick_() - before;
        Reply(out, stop, TReplyKind::Text, value);
        return TStatus::Going;
      }
      case TCall::Metadata:
        Reply(out, stop, TReplyKind::Text, item->NeedMetadataValue(text));
        return TStatus::Going;
      case TCall::Csv:
        if (b < INT32_MIN || b > INT32_MAX) return Refuse("a request that cannot be read");
        Reply(out, stop, TReplyKind::Text, item->GetCsvValue(static_cast<int32_t>(b)));
        return TStatus::Going;
      case TCall::ReadFileText:
        if (b < 0 || c < 0) return Refuse("a request that cannot be read");
        [[fallthrough]];
      case TCall::ReadFilePdf: {
        if (static_cast<TCall>(call) == TCall::ReadFilePdf && (b < 0 || b > INT32_MAX))
          return Refuse("a request that cannot be read");
        // The read goes in pieces, answered by Continue; its refusals come at once.
        auto pending = std::make_unique<TPending>();
        pending->Call = static_cast<TCall>(call);
        pending->Name = text;
        pending->B = b;
        pending->C = c;
        try {
          pending->Read = pending->Call == TCall::ReadFileText
                              ? TBatchFileStore::StartReadText(text, b, c)
                              : TBatchFileStore::StartReadPdfPage(text, static_cast<int32_t>(b));
        } catch (const std::exception& e) {
          pending_ = std::move(pending);
          FailedRead(e.what(), stop);
          Reply(out, stop, TReplyKind::Undefined);
          return TStatus::Going;
        }
        pending_ = std::move(pending);
        // One piece now: a small file or a cached one is answered at once.
        Continue(out, stop, [] { return true; });
        return TStatus::Going;
      }
      case TCall::FormatDate:
        if (!(d > 0 && d < 2958466.0)) return Refuse("a request that cannot be read");
        Reply(out, stop, TReplyKind::Text, FormatDateTimePattern(text, d));
        return TStatus::Going;
    }
  } catch (const std::exception& e) {
    // A failure of the program's own code is the script's error, as a native's would be.
    std::string message = ScriptTextToUtf8(e.what());
    if (!IsValidUtf8(message)) message = "Internal error";
    Reply(out, stop, TReplyKind::Error, message);
    return TStatus::Going;
  }
  return Refuse("a request of an unknown kind");
}

bool TScriptHost::Busy() const { return pending_ != nullptr; }

void TScriptHost::StopReply(std::string& out) { Reply(out, true, TReplyKind::Undefined); }

void TScriptHost::FailedRead(const std::string& message, bool stop) {
  if (!stop) {
    std::string line = (pending_->Call == TCall::ReadFileText ? "readFileText: " : "readFilePdf: ") + message + ": " +
                       pending_->Name;
    if (pending_->Call == TCall::ReadFileText && pending_->C > 0)
      line += ", " + std::to_string(pending_->B) + ", " + std::to_string(pending_->C);
    AddConsoleLine(line);
  }
  pending_.reset();
}

void TScriptHost::Continue(std::string& out, bool stop, const std::function<bool()>& timeUp) {
  if (!pending_) return;
  if (stop) {
    // The time-out came while the file was read: the read is dropped, unanswered and unlogged.
    pending_.reset();
    Reply(out, stop, TReplyKind::Undefined);
    return;
  }
  try {
    if (!pending_->Read->Step(timeUp)) return;
  } catch (const std::exception& e) {
    FailedRead(e.what(), stop);
    Reply(out, stop, TReplyKind::Undefined);
    return;
  }
  const std::string& read = pending_->Read->Text();
  if (pending_->Call == TCall::ReadFileText && read.size() >= kLendFrom) {
    // The store keeps the text unchanged until the worker has it: the worker waits for this
    // answer, so nothing reads through the store meanwhile.
    ReplyHead(out, stop, read.size());
    lentText_ = read;
  } else {
    Reply(out, stop, TReplyKind::Text, read);
  }
  pending_.reset();
}

}  // namespace zelv
