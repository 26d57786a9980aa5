// The software backend of the arithmetic layer: the names arith/extended.hpp gives, made of the
// integer operations of this folder.
//
// soft::Extended is the 80 bits of the x87 format (soft_extended.hpp); basic.hpp holds the basic
// operations and the stores, log2.hpp and exp2.hpp FYL2X and F2XM1, decimal.hpp the decimal
// conversion. There are no modes: the run's settings (64-bit precision, nearest, every exception
// masked) are the only ones this arithmetic knows, so EstablishRunSettings and RunSettingsScope
// only clear the failure flags, and no caller's setting can reach a result. The values are
// integers throughout but for the binary64 fast paths (binary64.hpp: F2XM1, the reciprocal, the
// power's 2^y) and the index step's one binary32 addition (basic.hpp), which compute in doubles
// and floats only where each such operation rounds once and only while the rounding mode is to
// nearest (read by each RunSettingsScope, else by each call), with the integer paths behind
// them; no x87 instruction is on the path of any value.
#pragma once

#include "arith/extended_bits.hpp"
#include "arith/single.hpp"
#include "arith/soft/basic.hpp"
#include "arith/soft/decimal.hpp"
#include "arith/soft/exp2.hpp"
#include "arith/soft/log2.hpp"
#include "arith/soft/soft_extended.hpp"

namespace torvek::arith::soft {

// FYL2X and F2XM1 are correctly rounded (log2.hpp, exp2.hpp).
inline constexpr bool kCorrectTranscendentals = true;

// The run's settings: nothing to set; the flags start clear.
inline void EstablishRunSettings() { ClearFailureFlags(); }

// A scope under the run's settings: they are always in force; the failure flags raised inside
// are cleared on the way out, as the x87 backend's scope does. It reads the processor's rounding
// mode once, for the binary64 paths of the operations made inside it (binary64.hpp,
// scope_rounds_to_nearest), and gives the outer scope's reading back on the way out.
class RunSettingsScope {
 public:
  RunSettingsScope() : outer_(detail::scope_rounds_to_nearest) {
    detail::scope_rounds_to_nearest = kBinary64Paths && detail::RoundsToNearest();
  }
  ~RunSettingsScope() {
    ClearFailureFlags();
    detail::scope_rounds_to_nearest = outer_;
  }
  RunSettingsScope(const RunSettingsScope&) = delete;
  RunSettingsScope& operator=(const RunSettingsScope&) = delete;

 private:
  bool outer_;
};

// Nothing can move across a settings change here: there is none.
inline void CompleteHere(Extended&) {}

constexpr ExtendedBits ToBits(Extended x) { return x; }
constexpr Extended FromBits(ExtendedBits bits) { return bits; }

// Whether StoreSingle(x) gives a finite single: |x| < (2 - 2^-24) * 2^127, the largest single
// plus half its unit in the last place (a tie that rounds up to 2^128). 25 bits set.
inline bool FitsSingle(Extended x) {
  constexpr Extended kSingleStoreLimit = Make(false, kBias + 127, 0xFFFFFF8000000000u);
  return !IsNaN(x) && Less(Abs(x), kSingleStoreLimit);
}

}  // namespace torvek::arith::soft
