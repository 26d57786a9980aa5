// The cold half of the checked arithmetic.
#include "summation/checked.hpp"

namespace torvek::summation {

void RaiseOverflow(endings::Site site) { endings::RaiseError(endings::kOverflow, site); }

}  // namespace torvek::summation
