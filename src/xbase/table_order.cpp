// Kept apart from table.cpp so that programs that use no orders link without
// the index code.
#include "xbase/index.h"
#include "xbase/table.h"

namespace xbase {

Order Table::order(std::string_view tag) { return Order(*this, std::string(tag)); }

}  // namespace xbase
