#include "script/script_host.h"

#include <cstring>
#include <exception>

#include "core/date_format.h"
#include "core/folder_text.h"
#include "core/utf8.h"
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

// Texts from this size on are not copied into their reply.
constexpr size_t kLendFrom = size_t{64} << 10;

}  // namespace

TScriptHost::TScriptHost(const std::vector<TRenInfo*>& items, int64_t logLimit, uint64_t (*tick)())
    : items_(items), logLimit_(logLimit), tick_(tick) {}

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
      .I64(item.Size)
      .U8(static_cast<uint8_t>((item.IsImage ? script_wire::kIsImage : 0) | (item.IsVideo ? script_wire::kIsVideo : 0) |
                               (item.IsAudio ? script_wire::kIsAudio : 0) |
                               (item.IsDocument ? script_wire::kIsDocument : 0) |
                               (item.GPSExists ? script_wire::kGPSExists : 0) | (item.Checked ? script_wire::kChecked : 0)));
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
  TSaved& entry = saved_.emplace_back(TSaved{index, field, {}, 0});
  switch (field) {
    case kNewName:
      entry.Text = item.NewName;
      break;
    case kNewPath:
      entry.Text = item.NewPath.str();
      break;
    case kScriptLog:
      entry.Text = item.ScriptLog.str();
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
      case kScriptLog:
        item.ScriptLog = std::move(saved.Text);
        break;
      case kNewModifiedDate:
        item.NewModifiedDate = saved.Date;
        break;
      default:
        item.NewCreatedDate = saved.Date;
        break;
    }
  }
  saved_.clear();
  savedFields_.clear();
}

// Log lines are kept outside the engine's memory limit, so they have their own.
bool TScriptHost::AcceptLog(int64_t bytes) {
  if (logBytes_ + bytes > logLimit_) {
    ++droppedLines_;
    return false;
  }
  logBytes_ += bytes;
  return true;
}

void TScriptHost::AddConsoleLine(const std::string& line) {
  if (AcceptLog(static_cast<int64_t>(line.size()))) ScriptRunState().ScriptConsoleLog.push_back(line);
}

TScriptHost::TStatus TScriptHost::Handle(TMsg type, std::string_view payload, std::string& out, bool stop) {
  TReader reader(payload);
  switch (type) {
    case TMsg::Log: {
      const int32_t index = reader.I32();
      const std::string_view line = reader.Text();
      if (!reader.Finished() || !CleanText(line)) return Refuse("a log line that cannot be read");
      TRenInfo* item = Item(index);
      if (!item && index != -1) return Refuse("a log line for no item");
      const int64_t size = static_cast<int64_t>(line.size());
      if (!AcceptLog(item ? size * 2 + 2 : size)) return TStatus::Going;
      if (item) {
        Save(index, kScriptLog);
        item->ScriptLog += line;
        item->ScriptLog += "\r\n";
      }
      ScriptRunState().ScriptConsoleLog.emplace_back(line);
      return TStatus::Going;
    }
    case TMsg::LogDropped:
      if (!reader.Finished()) return Refuse("a message that cannot be read");
      ++droppedLines_;
      return TStatus::Going;
    case TMsg::Set: {
      const int32_t index = reader.I32();
      const std::string_view name = reader.Text();
      const std::string_view value = reader.Text();
      if (!reader.Finished() || !CleanText(value)) return Refuse("an item change that cannot be read");
      TRenInfo* item = Item(index);
      if (!item) return Refuse("a change of no item");
      if (name == "newname") {
        Save(index, kNewName);
        item->NewName = value;
      } else if (name == "newpath") {
        Save(index, kNewPath);
        item->NewPath = ResolveFolderFrom(item->Path.str(), value);
      } else if (name == "newmodifieddate" || name == "newcreateddate") {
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
      } else {
        return Refuse("a change of an unknown property");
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
  TRenInfo* item = Item(index);
  const bool itemCall = call >= static_cast<uint8_t>(TCall::ParseTags) && call <= static_cast<uint8_t>(TCall::Csv);
  if (itemCall && !item) return Refuse("a request about no item");
  try {
    switch (static_cast<TCall>(call)) {
      case TCall::ParseTags: {
        std::string result;
        ApplyTags(result, text, *item, index);
        Reply(out, stop, TReplyKind::Text, result);
        return TStatus::Going;
      }
      case TCall::ExifToolValue: {
        // The first call of a run may run ExifTool over the whole list; that time is not the
        // script's.
        const bool exclude = !exifToolLoadExcluded_ && !item->ExifToolLoaded;
        const uint64_t before = tick_();
        const std::string value = item->ExifToolValue(text);
        if (exclude) {
          exifToolLoadExcluded_ = true;
          excludedMs_ += tick_() - before;
        }
        Reply(out, stop, TReplyKind::Text, value);
        return TStatus::Going;
      }
      case TCall::Metadata:
        Reply(out, stop, TReplyKind::Text, item->GetMetadataValue(text));
        return TStatus::Going;
      case TCall::Csv:
        if (b < INT32_MIN || b > INT32_MAX) return Refuse("a request that cannot be read");
        Reply(out, stop, TReplyKind::Text, item->GetCsvValue(static_cast<int32_t>(b)));
        return TStatus::Going;
      case TCall::ReadFileText: {
        if (b < 0 || c < 0) return Refuse("a request that cannot be read");
        try {
          const std::string& read = TBatchFileStore::ReadText(text, b, c);
          // The store keeps the text unchanged until the worker has it: the worker waits for this
          // answer, so nothing reads through the store meanwhile.
          if (read.size() >= kLendFrom) {
            ReplyHead(out, stop, read.size());
            lentText_ = read;
          } else {
            Reply(out, stop, TReplyKind::Text, read);
          }
        } catch (const std::exception& e) {
          std::string line = "readFileText: " + std::string(e.what()) + ": " + text;
          if (c > 0) line += ", " + std::to_string(b) + ", " + std::to_string(c);
          AddConsoleLine(line);
          Reply(out, stop, TReplyKind::Undefined);
        }
        return TStatus::Going;
      }
      case TCall::ReadFilePdf: {
        if (b < 0 || b > INT32_MAX) return Refuse("a request that cannot be read");
        try {
          Reply(out, stop, TReplyKind::Text, TBatchFileStore::ReadPdfPage(text, static_cast<int32_t>(b)));
        } catch (const std::exception& e) {
          const std::string line = "readFilePdf: " + std::string(e.what()) + ": " + text;
          AddConsoleLine(line);
          Reply(out, stop, TReplyKind::Undefined);
        }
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

}  // namespace zelv
