// The cold half of the checked arithmetic.
#include "calc/checked.hpp"

namespace torvek::calc {

void RaiseOverflow(run::Site site) { run::RaiseError(run::kOverflow, site); }

}  // namespace torvek::calc
