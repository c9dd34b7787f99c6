// The hook through which a finished real batch hands its usage statistics to the sender.
// The sender lives in the integration layer and installs itself at start-up; until then the
// call does nothing.
#pragma once

#include <functional>

namespace zelv {

class TBatchRunner;

using TBatchStatisticsSender = std::function<void(const TBatchRunner&)>;

// Installs the sender (an empty function removes it).
void SetBatchStatisticsSender(TBatchStatisticsSender sender);
// Builds one usage-statistics record from the finished run and hands it to the background
// sender; returns at once. The caller swallows any exception.
void SendBatchStatistics(const TBatchRunner& runner);

}  // namespace zelv
