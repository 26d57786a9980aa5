// The checked power: the steps with CheckedSteps, and the cold raise of its errors.
#include "series/power.hpp"

#include <cassert>

namespace torvek::series::summation {

Extended CheckedSteps::Fail(endings::ErrorNumber number) { endings::RaiseError(number, endings::Site::Power); }

Extended Power(const PowerBase& base, Extended exponent) {
  assert(arith::IsFinite(exponent));
  return PowerSteps<CheckedSteps>(base, exponent);
}

}  // namespace torvek::series::summation
