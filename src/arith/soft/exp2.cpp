// The table of 2^(j/256) - 1, the exact slow path of F2XM1, and the power's 2^y step by step.
#include "arith/soft/exp2.hpp"

namespace torvek::arith::soft::detail {

// 2^(j/256) - 1 rounded to nearest in units of 2^-128, as {high word, low word}. Computed with
// 600-bit arithmetic; the test suite proves every entry against MPFR.
const U128 kExp2Table[129] = {
    U128{0x0000000000000000u, 0x0000000000000000u},  // 0
    U128{0x00b1afa5abcbed61u, 0x29ab13ec11dc9544u},  // 1
    U128{0x0163da9fb33356d8u, 0x4a66ae336dcdfa40u},  // 2
    U128{0x02168143b0280da8u, 0x19de0756294cca9fu},  // 3
    U128{0x02c9a3e778060ee6u, 0xf7caca4f7a29bde9u},  // 4
    U128{0x037d42e11bbcc0abu, 0x408f756f08d22628u},  // 5
    U128{0x04315e86e7f84bd7u, 0x38f9a20da47e6ed0u},  // 6
    U128{0x04e5f72f654b1298u, 0x6f27541a119031f6u},  // 7
    U128{0x059b0d31585743aeu, 0x7c548eb68ca417feu},  // 8
    U128{0x0650a0e3c1f88a8du, 0x212a198f1a53e0aeu},  // 9
    U128{0x0706b29ddf6ddc6du, 0xc403a9d87b27ed08u},  // 10
    U128{0x07bd42b72a836264u, 0x668a88b0dffcda8eu},  // 11
    U128{0x0874518759bc808cu, 0x35f25d9427fa2b04u},  // 12
    U128{0x092bdf66607dfa5fu, 0xe71ffd700bc28314u},  // 13
    U128{0x09e3ecac6f383452u, 0x1e060c584d6b74bau},  // 14
    U128{0x0a9c79b1f39192bau, 0x2d90e7a3a6f18393u},  // 15
    U128{0x0b5586cf9890f629u, 0x8b92b71842a98364u},  // 16
    U128{0x0c0f145e46c8553eu, 0x6241b4873bc273aeu},  // 17
    U128{0x0cc922b7247f7407u, 0xb705b893dc5e8aacu},  // 18
    U128{0x0d83b23395deb90fu, 0xac86f033a57a5a50u},  // 19
    U128{0x0e3ec32d3d1a2020u, 0x742e4f8af6a552acu},  // 20
    U128{0x0efa55fdfa9c4ad8u, 0x9190eaff7922b52bu},  // 21
    U128{0x0fb66affed31af23u, 0x2091dd8a1426514eu},  // 22
    U128{0x1073028d7233e3a8u, 0xdd62d25fbaa7d5c0u},  // 23
    U128{0x11301d0125b50a4eu, 0xbbf1aed9318ceac6u},  // 24
    U128{0x11edbab5e2ab58d6u, 0xeac23f0123813455u},  // 25
    U128{0x12abdc06c31cbfb9u, 0x2bad324d68e2f727u},  // 26
    U128{0x136a814f204aaf47u, 0x7b822db91883934au},  // 27
    U128{0x1429aaea92ddfb34u, 0x101943b2586d0184u},  // 28
    U128{0x14e95934f312dc8du, 0xc2f8c8176a941101u},  // 29
    U128{0x15a98c8a58e51248u, 0x0d573dd5613bf92au},  // 30
    U128{0x166a45471c3c2063u, 0xc8ee0ba868c9cec7u},  // 31
    U128{0x172b83c7d517adcdu, 0xf7c8c50eb14a7920u},  // 32
    U128{0x17ed48695bbc0109u, 0xe3fe2ac5a6421f2au},  // 33
    U128{0x18af9388c8de9bbbu, 0xf70b9a3c2505c97cu},  // 34
    U128{0x1972658375d2f52au, 0xb7617c5f820b14b4u},  // 35
    U128{0x1a35beb6fcb753cbu, 0x698f692d1c835a6cu},  // 36
    U128{0x1af99f8138a1c5efu, 0xe1692da49ffa8f4fu},  // 37
    U128{0x1bbe084045cd39abu, 0x1e72b4427e35f9adu},  // 38
    U128{0x1c82f95281c6b402u, 0x5de0043e3239e292u},  // 39
    U128{0x1d4873168b9aa780u, 0x5b8028990f07a98bu},  // 40
    U128{0x1e0e75eb44026a40u, 0x89fddcd2486fba60u},  // 41
    U128{0x1ed5022fcd91cb88u, 0x19ff61121d1e504du},  // 42
    U128{0x1f9c18438ce4c902u, 0xb6d7da1428f43c94u},  // 43
    U128{0x2063b88628cd63b8u, 0xeeb02950929d0fc5u},  // 44
    U128{0x212be3578a8194d6u, 0x4b4b3f2ab23a66d3u},  // 45
    U128{0x21f49917ddc96255u, 0x2fd29294bdb4b61fu},  // 46
    U128{0x22bdda27912d13a6u, 0x9f6aaefad3d91e38u},  // 47
    U128{0x2387a6e75623866cu, 0x1fadb1c15cb593b0u},  // 48
    U128{0x2451ffb82140a359u, 0xf992239532c6118fu},  // 49
    U128{0x251ce4fb2a63f358u, 0x2ab7de9e94811a9du},  // 50
    U128{0x25e85711ece754f8u, 0x6892b0c6cb15ba6eu},  // 51
    U128{0x26b4565e27cdd257u, 0xa673281d3b249dceu},  // 52
    U128{0x2780e341ddf29781u, 0x9f017e79dae42b48u},  // 53
    U128{0x284dfe1f5638096cu, 0xf15cf03ca0967fdbu},  // 54
    U128{0x291ba7591bb6fda6u, 0x71baf7fc68605e8eu},  // 55
    U128{0x29e9df51fdee12c2u, 0x5d15f5a24aa3bca9u},  // 56
    U128{0x2ab8a66d10f129aau, 0x2f39ba5bd63110c9u},  // 57
    U128{0x2b87fd0dad98ffddu, 0xea46538fcab88443u},  // 58
    U128{0x2c57e39771b2eabfu, 0xae96452bb6e1dba4u},  // 59
    U128{0x2d285a6e4030b400u, 0x91d536d07538458au},  // 60
    U128{0x2df961f641589745u, 0xb3feef38660d56e3u},  // 61
    U128{0x2ecafa93e2f5611cu, 0xa0f45d523833af61u},  // 62
    U128{0x2f9d24abd886af56u, 0x1d5566a12b6a50c1u},  // 63
    U128{0x306fe0a31b7152deu, 0x8d5a46305c85ededu},  // 64
    U128{0x31432edeeb2fd32bu, 0x347e7e7f9a13718au},  // 65
    U128{0x32170fc4cd831353u, 0x9cf1c3008f86dde3u},  // 66
    U128{0x32eb83ba8ea318eeu, 0x85f0d2c339e48739u},  // 67
    U128{0x33c08b26416ff4c9u, 0xc8610d96696bf95du},  // 68
    U128{0x3496266e3fa2cd94u, 0xb14d9eefcb7d714au},  // 69
    U128{0x356c55f929ff0c94u, 0x623476373af38d6eu},  // 70
    U128{0x36431a2de883ac79u, 0xd76bf268f44fc5d8u},  // 71
    U128{0x371a7373aa9caa71u, 0x45502f4547987e3eu},  // 72
    U128{0x37f26231e7549982u, 0x8d584c537102ae8du},  // 73
    U128{0x38cae6d05d86585au, 0x9cb0d9bed0c853bdu},  // 74
    U128{0x39a401b7140ee995u, 0x9680dc75b2ee7007u},  // 75
    U128{0x3a7db34e59ff6ea1u, 0xbc9299e0a1d33616u},  // 76
    U128{0x3b57fbfec6cf4553u, 0x19b89bffc61d68f9u},  // 77
    U128{0x3c32dc313a8e4840u, 0x01f228b58f3775e0u},  // 78
    U128{0x3d0e544ede1731feu, 0x8d08c284c7102374u},  // 79
    U128{0x3dea64c12342235bu, 0x41223e13d773fba3u},  // 80
    U128{0x3ec70df1c5174ca1u, 0x33908e6c86bcc864u},  // 81
    U128{0x3fa4504ac801ba0bu, 0xf701aa41832fb8c2u},  // 82
    U128{0x40822c367a02437bu, 0xbf16de9a0909458eu},  // 83
    U128{0x4160a21f72e29f84u, 0x325b8f3db61fb353u},  // 84
    U128{0x423fb270946899eeu, 0x748fd33ac8ae3527u},  // 85
    U128{0x431f5d950a896dc7u, 0x04439410ccec81e2u},  // 86
    U128{0x43ffa3f84b9d4310u, 0x17d2e09800535b4du},  // 87
    U128{0x44e086061892d031u, 0x36f409df019fbd4fu},  // 88
    U128{0x45c2042a7d231f3cu, 0xdf33e827038e7a5cu},  // 89
    U128{0x46a41ed1d0057725u, 0x12f459229d97df40u},  // 90
    U128{0x4786d668b32368f7u, 0xc3c4aeea3338d254u},  // 91
    U128{0x486a2b5c13cd013cu, 0x1a3b69062f03c3ddu},  // 92
    U128{0x494e1e192aed1d89u, 0xaed436cc2c0fae03u},  // 93
    U128{0x4a32af0d7d3de672u, 0xd8bcf46f9586461eu},  // 94
    U128{0x4b17dea6db7d6ddbu, 0x48f01aed02060910u},  // 95
    U128{0x4bfdad5362a271d4u, 0x397afec42e20e036u},  // 96
    U128{0x4ce41b817c114417u, 0x8a5a42af57323446u},  // 97
    U128{0x4dcb299fddd0d63bu, 0x36ef1a9e0cc484b2u},  // 98
    U128{0x4eb2d81d8abfeab6u, 0xa0b468a16b70c479u},  // 99
    U128{0x4f9b2769d2ca6ad3u, 0x3d8b69aa073ee55eu},  // 100
    U128{0x508417f4531ee1a2u, 0x49b49b7465ec17b2u},  // 101
    U128{0x516daa2cf6641c11u, 0x2f52c84d822190e7u},  // 102
    U128{0x5257de83f4eeee36u, 0x672bc10108ebda2du},  // 103
    U128{0x5342b569d4f81df0u, 0xa83c49d86a63f4e6u},  // 104
    U128{0x542e2f4f6ad272f2u, 0x4da325abefbbb662u},  // 105
    U128{0x551a4ca5d920ec52u, 0xec6202434ca67264u},  // 106
    U128{0x56070dde910d1bc1u, 0x247a5c450419112au},  // 107
    U128{0x56f4736b527da66eu, 0xcb004764eb3c00f3u},  // 108
    U128{0x57e27dbe2c4cebd1u, 0x9cdd6a118ee2c677u},  // 109
    U128{0x58d12d497c7fd252u, 0xbc2b7343bcf2ec93u},  // 110
    U128{0x59c0827ff07cba07u, 0x4c46e6067c4e863cu},  // 111
    U128{0x5ab07dd48542958cu, 0x93015191eb345d89u},  // 112
    U128{0x5ba11fba87a02922u, 0x17acf730799476e0u},  // 113
    U128{0x5c9268a5946b701cu, 0x4b1b816986a203d8u},  // 114
    U128{0x5d84590998b928cau, 0x5615d2ea6f526dd0u},  // 115
    U128{0x5e76f15ad21486e9u, 0xbe4c20399766a065u},  // 116
    U128{0x5f6a320dceb70cc2u, 0xa44386460dc870d3u},  // 117
    U128{0x605e1b976dc08b07u, 0x6f592a486e3b34ebu},  // 118
    U128{0x6152ae6cdf6f4792u, 0xcf92ae1309bd4b87u},  // 119
    U128{0x6247eb03a5584b1fu, 0x0fa06fd2da42bb1du},  // 120
    U128{0x633dd1d1929fd611u, 0xc42fae5939572e21u},  // 121
    U128{0x6434634ccc31fc76u, 0xf8714c4ed9a4e410u},  // 122
    U128{0x652b9febc8fb6947u, 0x0a8d96307dd3fda7u},  // 123
    U128{0x6623882552224912u, 0x7d9e29b8f314a338u},  // 124
    U128{0x671c1c70833f5c2fu, 0x19b4f273d98facf4u},  // 125
    U128{0x68155d44ca973081u, 0xc57227b9f32706c0u},  // 126
    U128{0x690f4b19e9538300u, 0x97b35d688b93838bu},  // 127
    U128{0x6a09e667f3bcc908u, 0xb2fb1366ea957d3eu},  // 128
};

// The Ziv loop: 2^x - 1 bounded at 192 bits, then twice as many each round, until both ends of
// the interval round alike.
Extended F2xm1Slow(Extended x) {
  // Precondition: a positive, nonzero operand. The irrationality that ends the search below needs
  // a nonzero x, since 2^0 - 1 is exactly 0. The upper end of F2XM1's range is not asserted here,
  // and the assertion itself is gone under NDEBUG, so callers have to keep both conditions.
  assert(!SignOf(x) && x.significand != 0);
  // No upper limit on the precision is needed for x strictly between 0 and 1. Such an x is a
  // binary fraction and no integer, so 2^x is irrational, and 2^x - 1 is neither an Extended value
  // nor a midpoint between two of them. A narrow enough interval therefore leaves the nearest
  // midpoint outside. The precisions run 192, 384, 768 and so on, and doubling keeps the rounds
  // few even when the value lies very close to a midpoint.
  for (int precision = 192;; precision *= 2) {
    // The exact value lies inside the interval, so when both ends round to the same Extended that
    // is its correct rounding. In units of the last place, ends at 5.4999 and 5.5001 round to 5
    // and 6, which yields an empty optional and another round; ends at 5.49995 and 5.49998 both
    // give 5 and finish. Nothing carries over between rounds: the interval is computed afresh from
    // x. Returning an undecided guess would break the bit-for-bit agreement with the binary64
    // path.
    if (const std::optional<Extended> r = mp::RoundIfDecided(mp::Exp2m1Interval(x, precision))) return *r;
  }
}

// The steps of TwoToThe: the split, exact (|f| <= 1/2: y and i are multiples of y's last place,
// and so is f, whose magnitude is at most 1/2 <= |y| when it is nonzero); F2XM1 on 0..1/2; the
// rounded sum and the reciprocal; the scaling.
Extended TwoToTheBySteps(Extended y) {
  // An infinity or NaN has no split into an integer and a small fraction, so such operands must be
  // dealt with before this call.
  assert(IsFinite(y));
  // Rounding to nearest, not down, is what keeps the fraction within F2XM1's range of 0 to 1/2
  // once its sign is removed. For y = 2.75, i is 3 and f is -0.25; rounding down would leave 0.75.
  const Extended i = RoundToInteger(y);
  const Extended f = Subtract(y, i);
  // The constant is 1/2: significand 1.0 with exponent -1. The comparison is written as "not 1/2 <
  // |f|" so that equality passes, as happens for y = 2.5, where f is 1/2 or -1/2 depending on
  // which way the tie went.
  assert(!Less(Make(false, kBias - 1, kIntegerBit), Abs(f)));
  // Two roundings happen here, one in F2XM1 and one in the sum, so r is the result of these steps
  // and may differ in its last place from the correctly rounded 2^|f|. TwoToTheBinary64 promises
  // the same bits, so merging or reordering steps here would make the two paths disagree. For f =
  // -0.25 the sum is about 1.189207.
  Extended r = AddOne(F2xm1(Abs(f)));
  // Uses 2^f = 1 / 2^|f|. Here r lies between 1 and about 1.4143, so the division cannot meet zero
  // or leave the normal range; 1.189207 becomes about 0.840896. The sign of a zero f does not
  // matter, because r is then 1 and so is its reciprocal.
  if (IsNegative(f)) r = Reciprocal(r);
  // Multiplies by 2^i, so 0.840896 with i = 3 gives about 6.72717, which is 2^2.75. Until this
  // step r stays between about 0.707 and 1.4143, so overflow or a result below the normal range
  // can arise only here. The scaling has to follow the reciprocal: done before it, the factor
  // would be inverted to 2^-i.
  return Scale(r, i);
}

}  // namespace torvek::arith::soft::detail
