#include "ui/main/batch_host.h"

namespace zelv {

TBatchHost* MainBatchHost = nullptr;

}  // namespace zelv
