// The cold half of the checked arithmetic.
#include "series/checked.hpp"

namespace torvek::series::summation {

void RaiseOverflow(endings::Site site) { endings::RaiseError(endings::kOverflow, site); }

}  // namespace torvek::series::summation
