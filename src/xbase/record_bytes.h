// A record's bytes as stored (deletion flag first), without a copy: for a
// walk that only looks at a few bytes of large records before it decides
// whether to read their fields.
#pragma once

#include <string_view>

#include "xbase/table.h"

namespace xbase {

// Valid until the next call on the record's table.
std::string_view stored_bytes(const Record& record);

}  // namespace xbase
