#pragma once
// Result<T>: a value or an Error. The core library returns these instead of
// throwing, so that failures cross module boundaries as values.

#include "core/basic_result.h"
#include "core/error.h"

namespace tavrik {

template <typename T>
using Result = BasicResult<T, Error>;

using Status = Result<void>;

}  // namespace tavrik
