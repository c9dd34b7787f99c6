/*
 * Turns the runner's hooks into a text report: a header at the start, a result line for an item
 * reported done, and the totals at the end. Each line goes through Output to OnOutput, so a
 * receiver set after the start misses the header.
 */
#include "batch/batch_runner_console.h"

#include "batch/batch_project.h"
#include "core/date_format.h"
#include "core/text_utils.h"
#include "core/version.h"
#include "items/batch_list.h"
#include "platform/date_time.h"
#include "platform/locale_formats.h"

namespace zelv {

void TBatchRunnerConsole::Output(const std::string& line) {
  // Calling an empty std::function throws, so without a receiver the line is dropped.
  if (OnOutput) OnOutput(line);
}

std::string TBatchRunnerConsole::GetMethodIds() const {
  std::string ids;
  for (const auto& method : Project->Methods) {
    // Ids "a" and "b" give "a, b"; no methods give an empty text.
    if (!ids.empty()) ids += ", ";
    ids += method->GetId();
  }
  return ids;
}

void TBatchRunnerConsole::BatchStart() {
  TBatchRunner::BatchStart();
  const auto& formats = platform::LocaleDateFormats();
  Output(std::string(kProgramNameAndVersion) + " - " +
         FormatDateTimePattern(formats.ShortDateFormat + " " + formats.LongTimeFormat, Now()));
  Output(TestMode ? "Running batch in test mode" : "Running batch");
  Output("");
  // Items starts as nullptr and is dereferenced here, so it must be set before the run.
  Output("Items: " + std::to_string(Items->Count()) + (Project->FileMode ? " files" : " folders"));
  Output("Methods: " + std::to_string(Project->Methods.size()) + " - " + GetMethodIds());
  Output("Batch mode: " + BatchModeToStr(Project->BatchMode));
  Output("");
}

void TBatchRunnerConsole::ItemDone(TRenInfo& item) {
  Output("Result: " + item.GetErrorText() + ", \"" + item.FileName + "\" -> \"" + item.GetNewFileName() + "\"");
}

void TBatchRunnerConsole::BatchEnd() {
  Output("");
  Output(TestMode ? "Test batch ended" : "Batch ended");
  Output("OK: " + std::to_string(OKCount));
  Output("Failed: " + std::to_string(FailedCount));
  Output("");
}

}  // namespace zelv
