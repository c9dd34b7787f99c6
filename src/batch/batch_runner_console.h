// The window-less front end of the batch runner: runs a batch without asking anything (errors
// and extension changes are accepted) and reports it as lines of text.
#pragma once

#include <functional>
#include <string>

#include "batch/batch_runner.h"

namespace zelv {

class TBatchRunnerConsole : public TBatchRunner {
public:
  using TBatchRunner::TBatchRunner;

  // Receives every report line; an empty text stands for an empty line.
  std::function<void(const std::string& line)> OnOutput;

  void BatchStart() override;
  // Reports the counts; sends no usage statistics.
  void BatchEnd() override;
  void ItemDone(TRenInfo& item) override;

  // The ids of the project's methods in list order, joined by ", ".
  std::string GetMethodIds() const;

private:
  void Output(const std::string& line);
};

}  // namespace zelv
