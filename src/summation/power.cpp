// The checked power: the steps with CheckedSteps, and the cold raise of its errors.
#include "summation/power.hpp"

#include <cassert>

namespace torvek::summation {

Extended CheckedSteps::Fail(endings::ErrorNumber number) { endings::RaiseError(number, endings::Site::Power); }

Extended Power(const PowerBase& base, Extended exponent) {
  assert(arith::IsFinite(exponent));
  return PowerSteps<CheckedSteps>(base, exponent);
}

}  // namespace torvek::summation
