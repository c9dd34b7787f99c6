/*
 * Keeps the sender in a function-local static, so it is constructed before its first use whatever
 * the initialization order.
 */
#include "core/statistics_hook.h"

#include <utility>

namespace zelv {
namespace {
TBatchStatisticsSender& Sender() {
  static TBatchStatisticsSender sender;
  return sender;
}
}  // namespace

void SetBatchStatisticsSender(TBatchStatisticsSender sender) { Sender() = std::move(sender); }

void SendBatchStatistics(const TBatchRunner& runner) {
  if (Sender()) Sender()(runner);
}

}  // namespace zelv
