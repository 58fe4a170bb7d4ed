// The cores' work for the cloud code: see platform/Workers.h.
#pragma once

#include "platform/Workers.h"

namespace cloudio {

using platform::ParallelRanges;
using platform::WorkerCount;

}  // namespace cloudio
