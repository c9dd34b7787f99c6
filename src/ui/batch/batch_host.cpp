#include "ui/batch/batch_host.h"

namespace zelv {

TBatchHost* MainBatchHost = nullptr;

}  // namespace zelv
