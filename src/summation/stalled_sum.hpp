// The passes of a stalled index: the same term added into Sum again and again, until Sum stops
// changing, made in a few steps instead of millions.
//
// Once the index stalls, every pass makes Sum := RN24(RN64(t + Sum)) with one fixed term t
// (RN64: rounded to Extended; RN24: the store into a single), until a pass leaves Sum as it was.
// AddStalledTerm gives the Sum at which that happens, or raises the error the first failing pass
// raises, exactly as making the passes one by one with every check would (a test holds the two
// against each other). Why a shortcut is exact:
//
//   Take a signed binade B of Extended values (magnitudes in [2^E, 2^(E+1)), one sign), with
//   -149 <= E <= 126, and u = 2^max(E - 23, -149), the unit of the singles there. For a single S
//   that is a multiple of u and has S + t in B:
//    - RN64(S + t) = S + RN_g(t), g = 2^(E - 63) the unit of Extended in B: S is a multiple of g,
//      and S / g is even (u / g >= 2^40), so a tie of the rounding goes the same way whatever S.
//    - RN24 of that rounds S + RN_g(t) to a multiple of u: S + a*u or S + (a + 1)*u, where a*u is
//      RN_g(t) rounded down to a multiple of u; only a tie depends on S, through the parity of
//      S / u, and then the result S / u is even. So after one such pass S / u is even, a tie gives
//      the even one of a and a + 1, which keeps it even: from then on every pass adds the same
//      increment D.
//   So once two passes in a row have stayed in B (starting from a multiple of u), the following
//   passes add D for as long as S + t stays in B; S + t moves by D each pass, so the passes that
//   stay in B are found by one division, and Sum jumps over all of them at once. B's top binade is
//   left out (a store there can overflow), and so are E beyond the singles' range. The passes
//   next to the edges of B are made one by one.
#pragma once

#include <cstdint>

#include "arith/extended.hpp"

namespace torvek::summation {

// Adds `term` into `sum` pass after pass until a pass leaves Sum as it was, or until `passes`
// reaches `limit` (the whole loop has none; tests set one to compare any stretch of passes).
// `passes` counts the passes made. Raises error 6 at the failing operation like CheckedSum, with
// `sum` the Sum before that pass. Needs the run's settings in force.
void AddStalledTerm(arith::Extended term, float& sum, std::int64_t& passes, std::int64_t limit = INT64_MAX);

// The same, one pass at a time with every check: the definition the shortcut must equal.
void AddStalledTermPassByPass(arith::Extended term, float& sum, std::int64_t& passes,
                              std::int64_t limit = INT64_MAX);

}  // namespace torvek::summation
