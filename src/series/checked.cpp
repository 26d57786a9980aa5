// The cold half of the checked arithmetic.
#include "series/checked.hpp"

namespace torvek::series {

void RaiseOverflow(run::Site site) { run::RaiseError(run::kOverflow, site); }

}  // namespace torvek::series
