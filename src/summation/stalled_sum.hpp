// The passes of a stalled index: the same term added into Sum again and again, until Sum stops
// changing, made in a few steps instead of millions.
//
// Once the index stalls, every pass makes Sum := RN24(RN64(t + Sum)) with one fixed term t
// (RN64: rounded to Extended; RN24: the store into a single), until a pass leaves Sum as it was.
// AddStalledTerm gives the Sum at which that happens, or raises the error the first failing pass
// raises, exactly as making the passes one by one with every check would (a test holds the two
// against each other). Why a shortcut is exact: the lemma of binade_grid.hpp. In the grid of the
// binade B of S + t (u the unit of its singles), a pass from a Sum of m units that keeps S + t in
// B (the lemma's test on m + floor(t / u)) leaves m + k units, where k is set by t alone but at a
// tie, and a tie gives the even one of m + a and m + a + 1. With the same t in every pass, after
// one pass in B m is even or no tie looks at it, so every later pass in B adds the same increment
// D. So once two passes in a row have stayed in B, the following passes add D for as long as the
// test holds; S + t moves by D units each pass, so the passes that stay in B are found by one
// division, and Sum jumps over all of them at once. The passes next to the edges of B are made
// one by one.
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
void AddStalledTermPassByPass(arith::Extended term, float& sum, std::int64_t& passes, std::int64_t limit = INT64_MAX);

}  // namespace torvek::summation
