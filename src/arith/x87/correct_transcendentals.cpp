// The out-of-line half of the correctly rounded FYL2X and F2XM1 on the x87: the table of 2^(k/512),
// the preparation of log2 x, and the slow paths through the software backend.
#include "arith/x87/correct_transcendentals.hpp"

#include <bit>
#include <cassert>
#include <cmath>

#include "arith/soft/exp2.hpp"

namespace torvek::arith::x87 {

namespace {

// value * 2^exponent rounded to the nearest double, ties to even, with the given sign, for
// 0 <= value < 2^88 and a result in the normal range of doubles (or zero): the rounding in
// integers, so no floating-point setting can touch it; the conversion and the scaling of the
// rounded 53 bits are exact.
double RoundedDouble(bool negative, U128 value, int exponent) {
  // A zero is settled first, because it has no leading bit from which to count 53 kept bits. Its
  // sign survives, so a negative zero comes back as -0.0. The constructor below meets this case
  // for the tail: with s = 2^127 and e = 0 the head is 2^39 * 2^-39 = 1 and the low 88 bits are
  // all zero, so the tail is 0.0, or -0.0 beside a head of -1 when the logarithm is negative.
  if (arith::IsZero(value)) return negative ? -0.0 : 0.0;
  // The bit length of the value, which is the position of its highest set bit plus one. For value
  // = 5 there are 64 + 61 = 125 leading zeros, so the length is 3. With the zero gone and value <
  // 2^88, it lies in 1..88, and that range bounds every shift count below.
  const int length = 128 - arith::CountLeadingZeros(value);
  // Holds the significand of the result as an integer, with value about kept * 2^(scale -
  // exponent). It has at most 53 significant bits in either branch, even after a round-up, so it
  // converts to double without a second rounding. It starts without a value because both branches
  // assign it.
  std::uint64_t kept;
  // The power of two that belongs to the last bit of kept. It equals the caller's exponent as long
  // as no bit is dropped, and it has to grow by one for each bit that is.
  int scale = exponent;
  // A double holds 53 significant bits, so a value this short needs no rounding. The head of the
  // logarithm always comes this way, since it has at most 40 bits; the tail does when at least its
  // top 35 of 88 bits are zero. The test also protects the other branch: a length of 53 there
  // would give drop = 0 and a shift count of -1, outside the domain of ShiftLeft.
  if (length <= 53) {
    // Reading the low word alone loses nothing: with at most 53 bits the high word is zero.
    kept = value.lo;
  } else {
    // The number of low bits that do not fit. Given value < 2^88 it lies in 1..35, so the shifts
    // by drop and by drop - 1 stay inside the 0..127 that ShiftRight and ShiftLeft accept. A full
    // 88-bit tail drops 35 bits.
    const int drop = length - 53;
    // Truncation comes first and the correction after it. The shift leaves exactly 53 bits with
    // the top one set, so 2^52 <= kept < 2^53, and the low word of the shifted value holds them
    // all.
    kept = arith::ShiftRight(value, drop).lo;
    // The whole dropped part is compared as an integer with half a unit of kept's last place, so
    // no separate round and sticky bits are needed as in RoundPack. For drop = 35, half is 2^34
    // and rest runs from 0 to 2^35 - 1. For drop = 1, half is 1 and rest is 0 or 1, so it can be a
    // tie but not more than one.
    const U128 rest = arith::LowBits(value, drop), half = arith::ShiftLeft(U128{0, 1}, drop - 1);
    // Above half rounds up, below half leaves the truncated value, and an exact half goes to the
    // even neighbour. Take exponent 0: 2^53 + 1 gives kept = 2^52 and rest = half = 1, and since
    // kept is even the result is 2^53; 2^53 + 3 gives kept = 2^52 + 1, which is odd, so it becomes
    // 2^52 + 2 and the result is 2^53 + 4. A carry out of 53 bits needs no renormalizing step,
    // because kept is still a plain integer with one set bit.
    if (arith::Less(half, rest) || (rest == half && (kept & 1) != 0)) ++kept;  // 2^53 stays exact
    // One unit of kept now stands for 2^drop units of value, so the exponent must rise by the same
    // count or the result would be too small by that factor. A full-length tail called with e -
    // 127 ends with scale e - 127 + 35 = e - 92.
    scale += drop;
  }
  // The normal-range precondition matters here: below that range ldexp would have to round a
  // second time, and above it the result would be infinite. The logarithms prepared below stay far
  // inside. For a finite x other than 1, |log2 x| lies between about 2^-64 and 16445, so e is
  // within -64..14 and even the lowest bit of the tail weighs no less than 2^-191, against 2^-1022
  // for the smallest normal double.
  const double magnitude = std::ldexp(static_cast<double>(kept), scale);
  // The sign is put on after the rounding. Ties to even treats both signs alike, so rounding the
  // magnitude and then negating gives the same double as rounding the signed value, and the
  // negation itself is exact.
  return negative ? -magnitude : magnitude;
}

}  // namespace

// Computes log2 x once in software and keeps it in two forms: soft_ at full width, which Fyl2xSlow
// reads again through soft(), and the doubles head_ and tail_, whose sum stands for the same
// number. soft_ has to be built before the body runs, since both doubles are cut from its
// significand. The head is exact and the tail is rounded to 53 bits, so the unrounded sum head_ +
// tail_ differs from the value in soft_ by at most 2^(e - 93), half a unit of the last place of a
// full-length tail.
CorrectPreparedLog2::CorrectPreparedLog2(Extended x) : soft_(ToBits(x)) {
  // The significand is read as a fixed-point number with its binary point just below bit 127. For
  // example s = 3 * 2^126 with e = 1 means 1.5 * 2 = 3, the logarithm of 8. The two cuts below, s
  // >> 88 and the low 88 bits, share no bit and together cover all 128, so nothing of s is counted
  // twice or left out before the tail is rounded.
  const U128 s = soft_.significand();  // log2 x = (-1)^negative s 2^(e - 127)
  // Both scales below follow from this exponent. A unit of s weighs 2^(e - 127); the head is
  // shifted right by 88, so its unit weighs 2^(e - 127 + 88) = 2^(e - 39), while the low bits are
  // not shifted and keep e - 127. A change to the place of the split has to change the shift, the
  // LowBits count and the head's exponent together.
  const int e = soft_.exponent();
  // One sign serves both parts because the split is made on the magnitude. Cutting the head off
  // toward zero leaves a remainder of the same sign or zero, so adding the tail moves the sum away
  // from zero and the two do not cancel. For a logarithm of -3.25 a head of -3 would go with a
  // tail of -0.25, not a head of -4 with +0.75.
  const bool negative = soft_.negative();
  // head: the top 40 bits, truncated; tail: the 88 below, rounded. Both carry the sign.
  head_ = RoundedDouble(negative, arith::ShiftRight(s, 88), e - 39);
  // The low 88 bits meet RoundedDouble's bound of 2^88 by construction. Rounding can lift the tail
  // to a full unit of the head's last place: 88 one bits give kept = 2^53 - 1 and a rest above
  // half, so kept becomes 2^53 and the tail is 2^53 * 2^(e - 92) = 2^(e - 39). The head is not
  // adjusted for this, since the sum is still right, so code that uses the pair must allow |tail_|
  // to equal that unit and not assume it is strictly smaller.
  tail_ = RoundedDouble(negative, arith::LowBits(s, 88), e - 127);
}

namespace detail {

// 2^(k/512) - 1 and 2^(k/512) ln 2, split as the header says (made with MPFR at 400 bits; a test
// proves every entry).
const Exp2Entry kExp2Table[257] = {
    Exp2Entry{0x0p+0, 0x0p+0, 0x1.62e42ffp-1, -0x1.718432a1b0e26p-35},
    Exp2Entry{0x1.6321b687027a8p-10, 0x1.ff19d294cf2f6p-64, 0x1.635f443ap-1, 0x1.7b5d702c942c4p-35},
    Exp2Entry{0x1.635f4b5797dacp-9, 0x1.29ab13ec11dc9p-64, 0x1.63da8334p-1, 0x1.c13faa5be433cp-35},
    Exp2Entry{0x1.0ab5b2cbd117p-8, 0x1.d0660524e0875p-62, 0x1.6455ececp-1, 0x1.4b731014986eap-34},
    Exp2Entry{0x1.63da9fb33356ep-8, -0x1.ed665473248c8p-62, 0x1.64d18172p-1, -0x1.70c4b593173fbp-36},
    Exp2Entry{0x1.bd1e77170b416p-8, -0x1.89d99de14a55p-64, 0x1.654d40d2p-1, 0x1.99a1ade37a53ap-34},
    Exp2Entry{0x1.0b40a1d81406dp-7, 0x1.033bc0eac529ap-61, 0x1.65c92b1ep-1, 0x1.ce4bd673d6a02p-35},
    Exp2Entry{0x1.3801881d886f8p-7, -0x1.05dea36c3afb4p-61, 0x1.66454064p-1, -0x1.5e35c3a622ff5p-35},
    Exp2Entry{0x1.64d1f3bc03077p-7, 0x1.bdf2b293de8a7p-62, 0x1.66c180b2p-1, -0x1.5a44481f68f3cp-34},
    Exp2Entry{0x1.91b1ea15813cp-7, -0x1.5729e129fe9adp-62, 0x1.673dec16p-1, 0x1.7db9373ffc91ep-35},
    Exp2Entry{0x1.bea1708dde605p-7, 0x1.6811eeade11a4p-61, 0x1.67ba82a2p-1, -0x1.005696a710b03p-35},
    Exp2Entry{0x1.eba08c8ad4537p-7, -0x1.ff8c2457133e6p-65, 0x1.68374462p-1, 0x1.ad1d1a9624e6ep-35},
    Exp2Entry{0x1.0c57a1b9fe12fp-6, 0x1.738f9a20da47ep-60, 0x1.68b43168p-1, -0x1.44aa18ef28449p-34},
    Exp2Entry{0x1.22e6cd5967602p-6, 0x1.0e6a9eaf45b3p-60, 0x1.693149cp-1, -0x1.9e4957239a05bp-35},
    Exp2Entry{0x1.397dcbd952c4ap-6, 0x1.86f27541a119p-60, 0x1.69ae8d7ap-1, 0x1.10df4de7d0da7p-36},
    Exp2Entry{0x1.501c9ff05d865p-6, 0x1.0d476d1f9884ap-60, 0x1.6a2bfca6p-1, 0x1.9e0d3f8b47923p-39},
    Exp2Entry{0x1.66c34c5615d0fp-6, -0x1.183ab7149735cp-60, 0x1.6aa99752p-1, 0x1.59f3857528a06p-35},
    Exp2Entry{0x1.7d71d3c2fb09ap-6, -0x1.a4abfd8bfc867p-60, 0x1.6b275d8ep-1, 0x1.42ef300ca8629p-36},
    Exp2Entry{0x1.942838f07e22ap-6, 0x1.a4254331e34a8p-61, 0x1.6ba54f68p-1, 0x1.2f15577bb94afp-34},
    Exp2Entry{0x1.aae67e9901ef3p-6, -0x1.7a417df1faf6fp-61, 0x1.6c236cfp-1, 0x1.895fbb307870fp-34},
    Exp2Entry{0x1.c1aca777db772p-6, -0x1.23bfc562784d8p-60, 0x1.6ca1b636p-1, -0x1.5236306846625p-36},
    Exp2Entry{0x1.d87ab649524b1p-6, 0x1.ea66a943de599p-61, 0x1.6d202b46p-1, 0x1.eba6c8ad4e514p-34},
    Exp2Entry{0x1.ef50adcaa0d8ap-6, -0x1.b9975774f2003p-60, 0x1.6d9ecc34p-1, -0x1.55249044181a9p-34},
    Exp2Entry{0x1.0317485cfa5f2p-5, 0x1.6e6fdc1e80a89p-60, 0x1.6e1d990ap-1, 0x1.51e0d218708c1p-36},
    Exp2Entry{0x1.0e8a30eb37901p-5, 0x1.86be4bb284ff4p-61, 0x1.6e9c91dap-1, 0x1.5e719f1e469eap-34},
    Exp2Entry{0x1.1a0111f0127e1p-5, -0x1.170713adc221fp-61, 0x1.6f1bb6b4p-1, 0x1.253273602f0b8p-36},
    Exp2Entry{0x1.257beccc0fbf5p-5, -0x1.00c700147fa1fp-59, 0x1.6f9b07a6p-1, -0x1.7f77573e0defbp-36},
    Exp2Entry{0x1.30fac2e02e2b9p-5, -0x1.05b3e26abfd5dp-59, 0x1.701a84bep-1, 0x1.f8a2fdfb802fap-34},
    Exp2Entry{0x1.3c7d958de7069p-5, -0x1.6f0fcf9d3d94ap-59, 0x1.709a2e0ep-1, 0x1.f31b35d6f5252p-34},
    Exp2Entry{0x1.480466372e2a7p-5, 0x1.f59d7db7cea7p-67, 0x1.711a03a6p-1, -0x1.c589fc1c06906p-34},
    Exp2Entry{0x1.538f363e72325p-5, 0x1.d16c873d1d379p-59, 0x1.719a059p-1, 0x1.84415dc6cc5bep-34},
    Exp2Entry{0x1.5f1e07069ca4ep-5, -0x1.379fc282b79adp-60, 0x1.721a33e2p-1, -0x1.6f4e531245b04p-34},
    Exp2Entry{0x1.6ab0d9f3121ecp-5, 0x1.4c5c95b8c2155p-59, 0x1.729a8ea6p-1, 0x1.552c00fc2274dp-37},
    Exp2Entry{0x1.7647b067b27dap-5, 0x1.47f764f86f617p-59, 0x1.731b15eep-1, 0x1.27a93e51b4bd7p-34},
    Exp2Entry{0x1.81e28bc8d90aap-5, 0x1.f3120da439de1p-59, 0x1.739bc9cap-1, 0x1.9feb6b1d4c842p-36},
    Exp2Entry{0x1.8d816d7b5ca56p-5, -0x1.d15012d3b10bcp-59, 0x1.741caa48p-1, 0x1.ad1b14f0d16ffp-35},
    Exp2Entry{0x1.992456e48fee8p-5, 0x1.edc16e24f717ap-62, 0x1.749db778p-1, 0x1.690d7ac2c7f9bp-34},
    Exp2Entry{0x1.a4cb496a41731p-5, 0x1.327a9ec674006p-60, 0x1.751ef16ap-1, 0x1.1fe38964892b4p-34},
    Exp2Entry{0x1.b0764672bbd72p-5, 0x1.f590de0674af5p-61, 0x1.75a0582ep-1, -0x1.f38e047ea33adp-35},
    Exp2Entry{0x1.bc254f64c600fp-5, 0x1.81a9425ebca9ep-62, 0x1.7621ebd2p-1, -0x1.ce04bc919e888p-34},
    Exp2Entry{0x1.c7d865a7a344p-5, 0x1.03a1727c57b53p-59, 0x1.76a3ac64p-1, 0x1.c3dfa6133e8b4p-34},
    Exp2Entry{0x1.d38f8aa3138c5p-5, -0x1.d7edb04264aacp-60, 0x1.772599f8p-1, 0x1.cece1d123bea2p-35},
    Exp2Entry{0x1.df4abfbf53896p-5, -0x1.3b7378a80436fp-59, 0x1.77a7b49cp-1, -0x1.2d1e3eb02f74p-34},
    Exp2Entry{0x1.eb0a06651cd9ap-5, 0x1.fa754e5b90e5cp-59, 0x1.7829fc5ep-1, -0x1.388ce1b4be93ap-34},
    Exp2Entry{0x1.f6cd5ffda635ep-5, 0x1.19048eec50a13p-59, 0x1.78ac714ep-1, 0x1.11561ce7080c2p-38},
    Exp2Entry{0x1.014a66f951ce3p-4, -0x1.04378d8856747p-61, 0x1.792f137ep-1, -0x1.f962990c46c3p-34},
    Exp2Entry{0x1.073028d7233e4p-4, -0x1.5c8a74b681156p-58, 0x1.79b1e2fap-1, 0x1.37cd685b2451dp-39},
    Exp2Entry{0x1.0d17f64d9ef11p-4, -0x1.79d13bf183595p-58, 0x1.7a34dfd4p-1, 0x1.870dd3a529cdep-34},
    Exp2Entry{0x1.1301d0125b50ap-4, 0x1.3aefc6bb64c63p-58, 0x1.7ab80a1cp-1, 0x1.f606f2a882732p-34},
    Exp2Entry{0x1.18edb6db2dc0fp-4, 0x1.8d01bc1d9138fp-60, 0x1.7b3b61e2p-1, 0x1.b21da02269b6cp-35},
    Exp2Entry{0x1.1edbab5e2ab59p-4, -0x1.48a9ee07f6e3fp-59, 0x1.7bbee734p-1, 0x1.bd77f1bb9a182p-34},
    Exp2Entry{0x1.24cbae51a5c7bp-4, -0x1.12b949cc76f7bp-58, 0x1.7c429a24p-1, 0x1.dc312e6d1a78fp-37},
    Exp2Entry{0x1.2abdc06c31ccp-4, -0x1.1b514b36ca5c7p-58, 0x1.7cc67acp-1, -0x1.31b638e39b441p-39},
    Exp2Entry{0x1.30b1e264a0e89p-4, 0x1.8f0ee17604addp-58, 0x1.7d4a8918p-1, 0x1.38dc5b1b08fc1p-35},
    Exp2Entry{0x1.36a814f204aafp-4, 0x1.1dee08b6e4621p-58, 0x1.7dcec53cp-1, 0x1.e6a8351ea35cp-34},
    Exp2Entry{0x1.3ca058cbae1dfp-4, -0x1.0da12aaf9caf5p-58, 0x1.7e532f3ep-1, -0x1.9ac2ae1e0c19p-36},
    Exp2Entry{0x1.429aaea92ddfbp-4, 0x1.a080ca1d92c37p-59, 0x1.7ed7c72ap-1, 0x1.8396ca28ec304p-34},
    Exp2Entry{0x1.489717425437fp-4, -0x1.720e2fc037cedp-64, 0x1.7f5c8d14p-1, -0x1.008c144ab0eb3p-35},
    Exp2Entry{0x1.4e95934f312ddp-4, -0x1.c8f41cdfa255bp-58, 0x1.7fe18108p-1, 0x1.73002bc3b67ddp-34},
    Exp2Entry{0x1.54962388149ep-4, 0x1.821afe3f2bf25p-59, 0x1.8066a31ap-1, -0x1.647eed30d925bp-35},
    Exp2Entry{0x1.5a98c8a58e512p-4, 0x1.20355cf75584fp-58, 0x1.80ebf356p-1, 0x1.0b65cbad70428p-34},
    Exp2Entry{0x1.609d83606e11ap-4, -0x1.05d66c7d0cc6ap-62, 0x1.817171dp-1, -0x1.4d8dd9b4ec698p-34},
    Exp2Entry{0x1.66a45471c3c2p-4, 0x1.8f23b82ea1a32p-58, 0x1.81f71e94p-1, 0x1.520c721312129p-36},
    Exp2Entry{0x1.6cad3c92df734p-4, 0x1.82ea09ffbbbe8p-59, 0x1.827cf9b6p-1, -0x1.f1aaa4bd448b9p-34},
    Exp2Entry{0x1.72b83c7d517aep-4, -0x1.9041b9d78a75bp-59, 0x1.83030342p-1, 0x1.f2251f2391f1dp-40},
    Exp2Entry{0x1.78c554eaea894p-4, 0x1.7c1da4e2191bep-63, 0x1.83893b4cp-1, -0x1.8c1ca404f1762p-34},
    Exp2Entry{0x1.7ed48695bbc01p-4, 0x1.3c7fc558b4c84p-61, 0x1.840fa1ep-1, 0x1.90d7057110611p-34},
    Exp2Entry{0x1.84e5d23816c88p-4, 0x1.3ab69f3c90d28p-59, 0x1.84963712p-1, 0x1.a80383eb9130cp-34},
    Exp2Entry{0x1.8af9388c8de9cp-4, -0x1.1023d1970f6bfp-58, 0x1.851cfaf2p-1, -0x1.e4096acc95ff9p-35},
    Exp2Entry{0x1.910eba4df41f4p-4, -0x1.6b3e620ed0123p-59, 0x1.85a3ed8ep-1, -0x1.dd78d112ee193p-34},
    Exp2Entry{0x1.972658375d2f5p-4, 0x1.55bb0be2fc106p-59, 0x1.862b0ef6p-1, -0x1.5eab67da7e37ap-35},
    Exp2Entry{0x1.9d4013041dc19p-4, -0x1.020f4d703c9edp-58, 0x1.86b25f3cp-1, -0x1.e2b43074a890ap-35},
    Exp2Entry{0x1.a35beb6fcb754p-4, -0x1.a4b384b6971bep-59, 0x1.8739de6ep-1, 0x1.ddfd587a8f719p-34},
    Exp2Entry{0x1.a979e2363cf8p-4, 0x1.23a7a004a48aep-58, 0x1.87c18cap-1, 0x1.2de7b398ae8c4p-36},
    Exp2Entry{0x1.af99f8138a1c6p-4, -0x1.01e96d25b6005p-60, 0x1.884969ep-1, -0x1.10d12b21e9c4dp-34},
    Exp2Entry{0x1.b5bc2dc40bf04p-4, -0x1.3e36a8b798d8dp-58, 0x1.88d1763ep-1, -0x1.9382f46b53b6cp-34},
    Exp2Entry{0x1.bbe084045cd3ap-4, -0x1.5386352ef6073p-58, 0x1.8959b1cap-1, -0x1.1bd1799ecff54p-35},
    Exp2Entry{0x1.c206fb91588f4p-4, -0x1.663b5d9b2f8c3p-58, 0x1.89e21c96p-1, -0x1.45fa2e3f9b53fp-34},
    Exp2Entry{0x1.c82f95281c6b4p-4, 0x1.2ef0021f191cfp-63, 0x1.8a6ab6bp-1, 0x1.09aa9f8a98e0bp-34},
    Exp2Entry{0x1.ce5a51860745fp-4, 0x1.4bf177afedf01p-59, 0x1.8af3802cp-1, -0x1.9c75d28a5f124p-35},
    Exp2Entry{0x1.d4873168b9aa8p-4, -0x1.fe91ff5d9bc3ep-58, 0x1.8b7c7918p-1, -0x1.f189eb93b154cp-34},
    Exp2Entry{0x1.dab6358e15e7ap-4, -0x1.6880acb13ac17p-59, 0x1.8c05a184p-1, -0x1.78bc24ed7e00dp-34},
    Exp2Entry{0x1.e0e75eb44026ap-4, 0x1.0227f7734921cp-58, 0x1.8c8ef98p-1, 0x1.8f1e063ff314p-34},
    Exp2Entry{0x1.e71aad999e822p-4, -0x1.67028f9388b84p-58, 0x1.8d18812p-1, 0x1.230bfe60c0686p-37},
    Exp2Entry{0x1.ed5022fcd91ccp-4, -0x1.df98027bb78b8p-58, 0x1.8da23872p-1, -0x1.5e47134ef3ac9p-35},
    Exp2Entry{0x1.f387bf9cda384p-4, 0x1.e4b090a54f7cbp-58, 0x1.8e2c1f86p-1, 0x1.4e92a9afdb9aep-37},
    Exp2Entry{0x1.f9c18438ce4c9p-4, 0x1.5b6bed0a147a2p-63, 0x1.8eb6366ep-1, -0x1.800212b22bddcp-37},
    Exp2Entry{0x1.fffd7190241e5p-4, 0x1.51e7cd3718bfbp-61, 0x1.8f407d3ap-1, -0x1.20c2fcd89acfbp-35},
    Exp2Entry{0x1.031dc431466b2p-3, -0x1.1c453f5abdb59p-58, 0x1.8fcaf3fap-1, 0x1.01a67dd7b9012p-36},
    Exp2Entry{0x1.063de4b7fe0cp-3, -0x1.1130fe76aad5cp-59, 0x1.90559acp-1, -0x1.e97b0088f2fddp-36},
    Exp2Entry{0x1.095f1abc540cap-3, 0x1.ac96967e55647p-57, 0x1.90e0719cp-1, -0x1.71f14bd0c1bbap-34},
    Exp2Entry{0x1.0c81669e84dc8p-3, -0x1.d6583a1ed89bdp-61, 0x1.916b789ep-1, -0x1.4bf7892cbaba3p-34},
    Exp2Entry{0x1.0fa4c8beee4b1p-3, 0x1.54bf4a4a52f6dp-58, 0x1.91f6afd6p-1, 0x1.5d762cc8ebaaap-34},
    Exp2Entry{0x1.12c9417e0f93ap-3, -0x1.35f1615977f79p-57, 0x1.92821758p-1, -0x1.0ad5d9632e0cep-40},
    Exp2Entry{0x1.15eed13c8968ap-3, -0x1.6582554414b0ap-58, 0x1.930daf32p-1, 0x1.873dd6ceb47aep-39},
    Exp2Entry{0x1.1915785b1dff8p-3, 0x1.487fd27e5a7b2p-59, 0x1.93997776p-1, -0x1.d14d89a49e048p-35},
    Exp2Entry{0x1.1c3d373ab11c3p-3, 0x1.b07eb6c70572dp-58, 0x1.94257034p-1, -0x1.4e78f72a0b386p-34},
    Exp2Entry{0x1.1f660e3c481ccp-3, 0x1.9142fd04c814p-57, 0x1.94b1997cp-1, 0x1.eaf4674aa5bd8p-36},
    Exp2Entry{0x1.228ffdc10a052p-3, -0x1.4c0cdbb8d59a7p-57, 0x1.953df362p-1, -0x1.e1617e7c9084fp-34},
    Exp2Entry{0x1.25bb062a3f8a9p-3, -0x1.2e13520259525p-57, 0x1.95ca7df2p-1, 0x1.547bafd95228fp-34},
    Exp2Entry{0x1.28e727d9531fap-3, -0x1.4faa9042c2d7p-57, 0x1.96573942p-1, -0x1.054c0f67b0864p-37},
    Exp2Entry{0x1.2c14632fd0ffbp-3, -0x1.dc1361dc3c3e7p-57, 0x1.96e4256p-1, -0x1.c8670c7cd27b1p-36},
    Exp2Entry{0x1.2f42b88f673aap-3, 0x1.f0d125618d963p-57, 0x1.9771425ep-1, -0x1.c5643c0fe0d34p-34},
    Exp2Entry{0x1.32722859e5c0ep-3, -0x1.51a7fa1973996p-57, 0x1.97fe904ap-1, 0x1.cba582e0400bap-34},
    Exp2Entry{0x1.35a2b2f13e6e9p-3, 0x1.5e99cca074ec9p-58, 0x1.988c0f3ap-1, 0x1.979c9cfbdd966p-37},
    Exp2Entry{0x1.38d458b78517fp-3, 0x1.ddee55fa350edp-58, 0x1.9919bf3cp-1, -0x1.2388639bd81d1p-35},
    Exp2Entry{0x1.3c071a0eef94cp-3, -0x1.f983fa0618947p-58, 0x1.99a7a06p-1, 0x1.86fddde31d60ap-34},
    Exp2Entry{0x1.3f3af759d5cc1p-3, 0x1.445f97223ec3dp-61, 0x1.9a35b2bap-1, 0x1.250eafbfb2589p-35},
    Exp2Entry{0x1.426ff0fab1c05p-3, -0x1.261d461f86bedp-57, 0x1.9ac3f65ap-1, -0x1.4e082cc1f8524p-34},
    Exp2Entry{0x1.45a607541f9adp-3, 0x1.3e6faab1f8e63p-58, 0x1.9b526b5p-1, -0x1.edbafd924e488p-34},
    Exp2Entry{0x1.48dd3ac8ddb7fp-3, -0x1.663914200e5e8p-58, 0x1.9be111acp-1, 0x1.d87d9c2dcd425p-35},
    Exp2Entry{0x1.4c158bbbccb2ap-3, 0x1.e83835cd6f641p-59, 0x1.9c6fe982p-1, 0x1.84937163ed4b5p-34},
    Exp2Entry{0x1.4f4efa8fef709p-3, 0x1.84ba2beb44954p-57, 0x1.9cfef2e4p-1, -0x1.d42c6847997e5p-34},
    Exp2Entry{0x1.528987a86b2dfp-3, 0x1.635f941a97d7p-58, 0x1.9d8e2ddep-1, 0x1.3e767bd5df4a9p-34},
    Exp2Entry{0x1.55c5336887895p-3, -0x1.5743191690a74p-58, 0x1.9e1d9a86p-1, 0x1.24de086e51e1bp-34},
    Exp2Entry{0x1.5901fe33ae8f9p-3, 0x1.fe23b84cdb8cep-58, 0x1.9ead38ecp-1, 0x1.4d6be89451178p-36},
    Exp2Entry{0x1.5c3fe86d6cc8p-3, -0x1.10adcd6381aa4p-59, 0x1.9f3d092p-1, 0x1.4a3102feb36efp-34},
    Exp2Entry{0x1.5f7ef279714p-3, 0x1.4e5c6fb4ca905p-57, 0x1.9fcd0b36p-1, -0x1.6a6510bfc5949p-34},
    Exp2Entry{0x1.62bf1cbb8d975p-3, 0x1.7f5d2c8a576dcp-57, 0x1.a05d3f3cp-1, -0x1.323134419b2b8p-34},
    Exp2Entry{0x1.66006797b60bdp-3, 0x1.719c5874d70f1p-57, 0x1.a0eda544p-1, 0x1.2e041b3a785d5p-35},
    Exp2Entry{0x1.6942d3720185ap-3, 0x1.23aa6da0ea709p-65, 0x1.a17e3d62p-1, -0x1.5e92447f6000cp-34},
    Exp2Entry{0x1.6c8660aea9a31p-3, -0x1.a625093925badp-58, 0x1.a20f07a4p-1, -0x1.5ab59f471de92p-36},
    Exp2Entry{0x1.6fcb0fb20ac4cp-3, -0x1.749802218f33ep-57, 0x1.a2a0041ep-1, -0x1.8902b15eabc7ep-34},
    Exp2Entry{0x1.7310e0e0a419ap-3, -0x1.35d448477711p-57, 0x1.a33132dep-1, 0x1.deca9f91304cap-34},
    Exp2Entry{0x1.7657d49f17ab1p-3, -0x1.c6be17455b8fap-57, 0x1.a3c293fap-1, 0x1.825720d4598dcp-35},
    Exp2Entry{0x1.799feb522a68ep-3, -0x1.9da856ec1de45p-57, 0x1.a4542782p-1, -0x1.f556644593538p-34},
    Exp2Entry{0x1.7ce9255ec4358p-3, -0x1.53c55532bda93p-57, 0x1.a4e5ed84p-1, 0x1.67d5c624c661bp-35},
    Exp2Entry{0x1.80338329eff21p-3, 0x1.5f9532cbf11b3p-62, 0x1.a577e616p-1, -0x1.f24ced31895a1p-37},
    Exp2Entry{0x1.837f0518db8a9p-3, 0x1.bd1ab48c60b91p-57, 0x1.a60a1148p-1, -0x1.bb07db665c5cdp-34},
    Exp2Entry{0x1.86cbab90d8021p-3, -0x1.d3f4c4276957p-58, 0x1.a69c6f2ap-1, -0x1.4a750b89343cep-35},
    Exp2Entry{0x1.8a1976f7597eap-3, -0x1.a997030300cbep-57, 0x1.a72effdp-1, -0x1.d39ecf4189499p-34},
    Exp2Entry{0x1.8d6867b1f755cp-3, 0x1.251c9dc70dab5p-58, 0x1.a7c1c348p-1, 0x1.ef3fcbe3d476ap-34},
    Exp2Entry{0x1.90b87e266c18ap-3, -0x1.58c61c79fee0fp-57, 0x1.a854b9a8p-1, 0x1.e50bc050d0754p-34},
    Exp2Entry{0x1.9409baba95ap-3, -0x1.854137c374413p-58, 0x1.a8e7e3p-1, 0x1.5ba9afa93c619p-34},
    Exp2Entry{0x1.975c1dd47518cp-3, 0x1.dd0be1a58673dp-57, 0x1.a97b3f62p-1, -0x1.4b0d6779ba5ccp-36},
    Exp2Entry{0x1.9aafa7da2f102p-3, -0x1.e0390c54d71f3p-58, 0x1.aa0ecedep-1, 0x1.00a966264e02cp-36},
    Exp2Entry{0x1.9e0459320b7fap-3, 0x1.9390c21b2cd2dp-57, 0x1.aaa29188p-1, -0x1.78e096300c946p-34},
    Exp2Entry{0x1.a15a324275d9ep-3, 0x1.390890fd56017p-58, 0x1.ab36877p-1, -0x1.feec5d008dca3p-34},
    Exp2Entry{0x1.a4b13371fd167p-3, -0x1.ad3ac98440d21p-58, 0x1.abcab0a8p-1, -0x1.c6b1bf49f6e8ap-34},
    Exp2Entry{0x1.a8095d2753be5p-3, 0x1.9dfda249df0d5p-59, 0x1.ac5f0d42p-1, -0x1.3895cce9672bfp-34},
    Exp2Entry{0x1.ab62afc94ff86p-3, 0x1.28c468ec6e75ep-57, 0x1.acf39d5p-1, -0x1.614b3594b83efp-35},
    Exp2Entry{0x1.aebd2bbeeb95ap-3, -0x1.949d194092dedp-57, 0x1.ad8860e4p-1, -0x1.fa47ebf9a4faep-36},
    Exp2Entry{0x1.b218d16f441d6p-3, 0x1.e75dafc9a3d14p-58, 0x1.ae1d581p-1, -0x1.cb5666b1bb75dp-35},
    Exp2Entry{0x1.b575a1419ada1p-3, 0x1.f8829d824900ap-57, 0x1.aeb282e4p-1, 0x1.e3234d722b6adp-34},
    Exp2Entry{0x1.b8d39b9d54e55p-3, 0x1.c51540bd151e6p-58, 0x1.af47e176p-1, -0x1.3aa30f50ac3fp-36},
    Exp2Entry{0x1.bc32c0e9fb347p-3, -0x1.e127df6d1e747p-57, 0x1.afdd73d4p-1, 0x1.9b6efbd89ad1cp-36},
    Exp2Entry{0x1.bf93118f3aa4dp-3, -0x1.f5ca9eceb23bfp-58, 0x1.b0733a12p-1, -0x1.be486b45170cp-39},
    Exp2Entry{0x1.c2f48df4e4089p-3, -0x1.2e200b322585cp-57, 0x1.b1093442p-1, -0x1.b23fd26543d15p-34},
    Exp2Entry{0x1.c6573682ec32cp-3, 0x1.6a72c366fb432p-58, 0x1.b19f6274p-1, -0x1.fafe47a269c11p-36},
    Exp2Entry{0x1.c9bb0ba16c042p-3, -0x1.09d82ba4b438cp-57, 0x1.b235c4bcp-1, -0x1.7e95b79e57582p-36},
    Exp2Entry{0x1.cd200db8a0775p-3, -0x1.a9a5fc8e29344p-58, 0x1.b2cc5b2cp-1, -0x1.34a2455417551p-34},
    Exp2Entry{0x1.d0863d30eaadap-3, -0x1.de7494ad2a61ap-59, 0x1.b36325d4p-1, 0x1.2f206cc9c39f4p-34},
    Exp2Entry{0x1.d3ed9a72cffb7p-3, 0x1.43792533c143ap-57, 0x1.b3fa24cap-1, -0x1.f5f62ca5c526ep-35},
    Exp2Entry{0x1.d75625e6f9f4ep-3, 0x1.bf3505407145p-62, 0x1.b491581cp-1, 0x1.25fb115f33e12p-35},
    Exp2Entry{0x1.dabfdff6367a3p-3, -0x1.59cc8ec80073cp-57, 0x1.b528bfep-1, -0x1.d46eed5914711p-34},
    Exp2Entry{0x1.de2ac90977c47p-3, 0x1.fcb74c375d46fp-59, 0x1.b5c05c24p-1, 0x1.6ef8f6298d32p-37},
    Exp2Entry{0x1.e196e189d4724p-3, 0x1.0007c8a2d63cep-58, 0x1.b6582cfep-1, -0x1.f4b71e06a2d9ap-35},
    Exp2Entry{0x1.e50429e087943p-3, 0x1.b612c9a97edbap-58, 0x1.b6f0327ep-1, -0x1.a9814c3148d21p-35},
    Exp2Entry{0x1.e872a276f0b99p-3, -0x1.72f73d7b38efep-64, 0x1.b7886cb6p-1, 0x1.23b41832e1256p-34},
    Exp2Entry{0x1.ebe24bb693fdp-3, -0x1.6a8b6efe6c152p-57, 0x1.b820dbbap-1, 0x1.80b13b917a4c6p-34},
    Exp2Entry{0x1.ef5326091a112p-3, -0x1.497dbb83d8512p-57, 0x1.b8b97f9cp-1, 0x1.c1281260942f3p-35},
    Exp2Entry{0x1.f2c531d8504d5p-3, 0x1.fdad485ab766dp-62, 0x1.b952586ep-1, -0x1.1931e4c5601b4p-38},
    Exp2Entry{0x1.f6386f8e28ba6p-3, 0x1.4267211cd90d8p-57, 0x1.b9eb6642p-1, -0x1.3bf8ae8c0ec6fp-35},
    Exp2Entry{0x1.f9acdf94ba1f5p-3, -0x1.b28102861b54dp-57, 0x1.ba84a92ap-1, -0x1.1e90d47ee1f3cp-45},
    Exp2Entry{0x1.fd228256400ddp-3, 0x1.7ee035483065fp-61, 0x1.bb1e213ap-1, -0x1.66c5689273df6p-34},
    Exp2Entry{0x1.004cac1e8d77cp-2, -0x1.76a483355fa84p-56, 0x1.bbb7ce82p-1, 0x1.84f9c710cc326p-39},
    Exp2Entry{0x1.0208b0d9e8091p-2, -0x1.0881d242cbedfp-57, 0x1.bc51b116p-1, 0x1.4375eb7d72f8dp-34},
    Exp2Entry{0x1.03c54f9284da7p-2, 0x1.a27ae0a3140afp-57, 0x1.bcebc90ap-1, -0x1.9276b020f8f72p-35},
    Exp2Entry{0x1.0582887dcb8a8p-2, -0x1.ef3691c309278p-58, 0x1.bd86166ep-1, -0x1.157a338d05eacp-34},
    Exp2Entry{0x1.07405bd1363d3p-2, 0x1.22feae64d07bep-59, 0x1.be209954p-1, 0x1.7001a45c543d7p-34},
    Exp2Entry{0x1.08fec9c251a26p-2, 0x1.ee748fd33ac8bp-56, 0x1.bebb51d2p-1, -0x1.aa48ec5c9011p-38},
    Exp2Entry{0x1.0abdd286bcfc5p-2, -0x1.8ddb98860a2b1p-56, 0x1.bf563ff8p-1, -0x1.14d43faab6ff2p-35},
    Exp2Entry{0x1.0c7d76542a25bp-2, 0x1.c704439410ccfp-56, 0x1.bff163d8p-1, 0x1.589780bc04a08p-34},
    Exp2Entry{0x1.0e3db5605d98cp-2, -0x1.5f4a55726d308p-57, 0x1.c08cbd88p-1, -0x1.2cd0c2a576533p-34},
    Exp2Entry{0x1.0ffe8fe12e751p-2, -0x1.dfd05a3ecfff6p-57, 0x1.c1284d16p-1, 0x1.3718d54a7ab38p-34},
    Exp2Entry{0x1.11c0060c86867p-2, -0x1.db72ba02c9f7p-58, 0x1.c1c41298p-1, 0x1.e301582fed147p-34},
    Exp2Entry{0x1.13821818624b4p-2, 0x1.89b7a04ef80dp-59, 0x1.c2600e22p-1, -0x1.bd745cdb88d88p-34},
    Exp2Entry{0x1.1544c63ad0fafp-2, 0x1.c9cadd016b33cp-58, 0x1.c2fc3fc2p-1, -0x1.8d590524d00fap-37},
    Exp2Entry{0x1.170810a9f48c8p-2, -0x1.8641982fb1f8ep-57, 0x1.c398a78ep-1, 0x1.7f204aa00e595p-39},
    Exp2Entry{0x1.18cbf79c01bcfp-2, -0x1.afe17d376a885p-57, 0x1.c4354598p-1, 0x1.1c2e9f42c3de7p-35},
    Exp2Entry{0x1.1a907b474015ep-2, -0x1.b5da174dbac4dp-57, 0x1.c4d219f4p-1, -0x1.0ba923cc88861p-34},
    Exp2Entry{0x1.1c559be209f4p-2, -0x1.f88fcd7beb2f5p-59, 0x1.c56f24b2p-1, 0x1.d6d6268953a7fp-35},
    Exp2Entry{0x1.1e1b59a2cc8dap-2, 0x1.ef87895dd4667p-57, 0x1.c60c65e8p-1, 0x1.68c1e64dfccb8p-37},
    Exp2Entry{0x1.1fe1b4c007f94p-2, 0x1.31d56d5833416p-57, 0x1.c6a9dda8p-1, -0x1.7fc7fa867d743p-34},
    Exp2Entry{0x1.21a8ad704f34p-2, 0x1.3c1a3b69062fp-56, 0x1.c7478c02p-1, 0x1.b8be0865b35acp-34},
    Exp2Entry{0x1.237043ea48285p-2, 0x1.c7e472aae5853p-56, 0x1.c7e5710ep-1, -0x1.210e9764a23ap-36},
    Exp2Entry{0x1.25387864abb47p-2, 0x1.89aed436cc2c1p-56, 0x1.c8838cdcp-1, -0x1.9497ea6493801p-34},
    Exp2Entry{0x1.27014b1645b1p-2, 0x1.beb7d6865bab2p-57, 0x1.c921df7ep-1, -0x1.8710ae2792d9cp-37},
    Exp2Entry{0x1.28cabc35f4f7ap-2, -0x1.8d27430b906a8p-56, 0x1.c9c06908p-1, 0x1.eb66abfe1651bp-34},
    Exp2Entry{0x1.2a94cbfaab696p-2, 0x1.07c0725faf982p-56, 0x1.ca5f299p-1, -0x1.2a041b25b0cffp-34},
    Exp2Entry{0x1.2c5f7a9b6df5bp-2, 0x1.db48f01aed02p-56, 0x1.cafe2124p-1, 0x1.6398cfaa62ff2p-35},
    Exp2Entry{0x1.2e2ac84f54a0bp-2, -0x1.a553a430a16b9p-58, 0x1.cb9d4fdap-1, 0x1.af00e5ac4d97bp-34},
    Exp2Entry{0x1.2ff6b54d8a89cp-2, 0x1.d4397afec42e2p-56, 0x1.cc3cb5c6p-1, 0x1.6010628c2cc83p-39},
    Exp2Entry{0x1.31c341cd4df28p-2, 0x1.37586fcd9083ap-56, 0x1.ccdc52fap-1, -0x1.ef8a8f70540a1p-34},
    Exp2Entry{0x1.33906e05f0451p-2, 0x1.78a5a42af5732p-60, 0x1.cd7c2788p-1, -0x1.e8ae7c23f4c7fp-34},
    Exp2Entry{0x1.355e3a2ed61aep-2, -0x1.04f2d78391dd8p-58, 0x1.ce1c3384p-1, -0x1.7b2d2d068e807p-34},
    Exp2Entry{0x1.372ca67f77436p-2, -0x1.c4c910e561f34p-56, 0x1.cebc77p-1, 0x1.cb8850c94049cp-34},
    Exp2Entry{0x1.38fbb32f5eca8p-2, 0x1.89a81e193b611p-57, 0x1.cf5cf214p-1, -0x1.94a994b8e9db9p-34},
    Exp2Entry{0x1.3acb60762affbp-2, -0x1.495f4b975e949p-56, 0x1.cffda4cep-1, -0x1.0e8454a4624e1p-34},
    Exp2Entry{0x1.3c9bae8b8d7c1p-2, 0x1.1c2a5e14c626cp-56, 0x1.d09e8f42p-1, 0x1.f8955649ebfb7p-34},
    Exp2Entry{0x1.3e6c9da74b29bp-2, -0x1.2cc2749655f8cp-56, 0x1.d13fb188p-1, -0x1.d75bef48038b2p-34},
    Exp2Entry{0x1.403e2e013c49bp-2, 0x1.421810fabb8dfp-56, 0x1.d1e10baep-1, -0x1.c8ef7cad26b91p-34},
    Exp2Entry{0x1.42105fd14c7b8p-2, 0x1.a249b49b7465fp-56, 0x1.d2829dc8p-1, 0x1.cd60021dfd475p-35},
    Exp2Entry{0x1.43e3334f7ac34p-2, -0x1.1f895f0e2f60fp-56, 0x1.d32467ecp-1, 0x1.07c92f05881d4p-34},
    Exp2Entry{0x1.45b6a8b3d9907p-2, 0x1.12f52c84d8222p-60, 0x1.d3c66a2cp-1, 0x1.7818adeeb7283p-34},
    Exp2Entry{0x1.478ac0368ec5p-2, -0x1.09dc978c2d695p-57, 0x1.d468a49cp-1, 0x1.22d5c53a6221cp-34},
    Exp2Entry{0x1.495f7a0fd3bbcp-2, -0x1.c998d43efef71p-56, 0x1.d50b175p-1, -0x1.fe91e07249303p-35},
    Exp2Entry{0x1.4b34d677f54f3p-2, 0x1.89cddc9a172ecp-58, 0x1.d5adc25ap-1, -0x1.e808d5c91fbfcp-34},
    Exp2Entry{0x1.4d0ad5a753e07p-2, 0x1.f0a83c49d86a6p-56, 0x1.d650a5ccp-1, 0x1.7c5962e71f7cep-34},
    Exp2Entry{0x1.4ee177d6635dep-2, 0x1.7c52eeab5e58cp-62, 0x1.d6f3c1bep-1, 0x1.3cb9ae0fa006ap-36},
    Exp2Entry{0x1.50b8bd3dab49dp-2, -0x1.0db25cda54104p-56, 0x1.d797164p-1, 0x1.bf590c3f8f7cep-34},
    Exp2Entry{0x1.5290a615c6c17p-2, 0x1.7dd29f4414d72p-57, 0x1.d83aa368p-1, 0x1.0952d8aa21d8cp-34},
    Exp2Entry{0x1.546932976483bp-2, 0x1.4bb188090d32ap-58, 0x1.d8de6948p-1, 0x1.7730e62aea1e5p-34},
    Exp2Entry{0x1.564262fb46f7dp-2, 0x1.2f33396411195p-56, 0x1.d98267f6p-1, -0x1.9f577be39a4dep-34},
    Exp2Entry{0x1.581c377a44347p-2, -0x1.f6dc2d1dd7df3p-59, 0x1.da269f82p-1, -0x1.a9d814e999ee8p-35},
    Exp2Entry{0x1.59f6b04d46063p-2, -0x1.b326e4be4ce35p-56, 0x1.dacb1002p-1, -0x1.6d11a6cee5c0cp-35},
    Exp2Entry{0x1.5bd1cdad49f6ap-2, -0x1.9134ffb89b14cp-56, 0x1.db6fb98ap-1, -0x1.c37b787f1ac33p-34},
    Exp2Entry{0x1.5dad8fd361532p-2, -0x1.9582976cf3ccfp-57, 0x1.dc149c2cp-1, -0x1.b579c2e34d607p-36},
    Exp2Entry{0x1.5f89f6f8b133bp-2, -0x1.731914af7388fp-59, 0x1.dcb9b7fep-1, -0x1.181447fa9fbep-34},
    Exp2Entry{0x1.616703567281dp-2, -0x1.1e0fe125d5c91p-56, 0x1.dd5f0d12p-1, -0x1.9c2dd1d17e9b8p-38},
    Exp2Entry{0x1.6344b525f1ff5p-2, -0x1.ad43d48cbc431p-56, 0x1.de049b7ep-1, -0x1.bace9e4ea2d37p-34},
    Exp2Entry{0x1.65230ca0904d4p-2, -0x1.34e9078187b25p-59, 0x1.deaa6352p-1, 0x1.ca2a3c30481d6p-34},
    Exp2Entry{0x1.670209ffc1f2fp-2, -0x1.f8b3b919f983bp-56, 0x1.df5064a8p-1, -0x1.b7ab890794e91p-34},
    Exp2Entry{0x1.68e1ad7d0f648p-2, 0x1.f6069380b8d75p-56, 0x1.dff69f8ep-1, -0x1.7d4d8fc357217p-36},
    Exp2Entry{0x1.6ac1f752150a5p-2, 0x1.8c93015191eb3p-56, 0x1.e09d141ap-1, 0x1.c203c522a5536p-34},
    Exp2Entry{0x1.6ca2e7b883477p-2, -0x1.a1eb28c1a0a9fp-56, 0x1.e143c262p-1, 0x1.5208cede2cdcfp-35},
    Exp2Entry{0x1.6e847eea1e80ap-2, 0x1.2217acf730799p-56, 0x1.e1eaaa78p-1, 0x1.80dc853821a5fp-36},
    Exp2Entry{0x1.7066bd20bf23ap-2, 0x1.c6a23d55f53c7p-56, 0x1.e291cc7p-1, 0x1.0007896ff98eep-34},
    Exp2Entry{0x1.7249a29651adcp-2, 0x1.c4b1b816986a2p-60, 0x1.e339286p-1, -0x1.5137003f021bcp-34},
    Exp2Entry{0x1.742d2f84d6b2ep-2, 0x1.1c84b40cade19p-56, 0x1.e3e0be58p-1, 0x1.a0bb7ff8f5568p-34},
    Exp2Entry{0x1.7611642662e4ap-2, 0x1.94ac2ba5d4deap-57, 0x1.e4888e72p-1, -0x1.e7ef8a2815f65p-34},
    Exp2Entry{0x1.77f640b51f192p-2, 0x1.5b6c21b58599fp-57, 0x1.e53098bcp-1, 0x1.93be4c3cad279p-36},
    Exp2Entry{0x1.79dbc56b48522p-2, -0x1.1641b3dfc668ap-56, 0x1.e5d8dd4ep-1, 0x1.caf74daf739b7p-35},
    Exp2Entry{0x1.7bc1f2832fc3dp-2, 0x1.edec05bceb787p-56, 0x1.e6815c3cp-1, 0x1.75ddcda68b92ap-40},
    Exp2Entry{0x1.7da8c8373adc3p-2, 0x1.8548870c8c1b9p-57, 0x1.e72a159ap-1, -0x1.bfd564105d537p-34},
    Exp2Entry{0x1.7f9046c1e349ap-2, -0x1.d9d6640de362bp-61, 0x1.e7d3097ap-1, 0x1.ca65b27598f4cp-38},
    Exp2Entry{0x1.81786e5db7023p-2, -0x1.f1214dab6f239p-57, 0x1.e87c37f4p-1, -0x1.ce75784b8666dp-34},
    Exp2Entry{0x1.83613f45584a9p-2, -0x1.48a18f0d919a1p-56, 0x1.e925a118p-1, 0x1.232a6121b2498p-34},
    Exp2Entry{0x1.854ab9b37dbd2p-2, -0x1.b4c1b547b3d91p-58, 0x1.e9cf44fep-1, 0x1.a3f1756039cf1p-34},
    Exp2Entry{0x1.8734dde2f251p-2, 0x1.63633ea778bf9p-56, 0x1.ea7923bap-1, 0x1.d1a210af1b1fep-36},
    Exp2Entry{0x1.891fac0e95613p-2, -0x1.c1e0bf205a4b8p-57, 0x1.eb233d6p-1, -0x1.9cc59bdf77e31p-34},
    Exp2Entry{0x1.8b0b24715ab36p-2, -0x1.0d36c1f47baeep-57, 0x1.ebcd9202p-1, 0x1.34e3a60ec5ef8p-36},
    Exp2Entry{0x1.8cf747464a7f6p-2, -0x1.ee3bd051a6c6bp-56, 0x1.ec7821b8p-1, -0x1.c53c628199ae1p-35},
    Exp2Entry{0x1.8ee414c88175ep-2, 0x1.3ec55a59a0facp-56, 0x1.ed22ec94p-1, -0x1.98e30b765f76bp-37},
    Exp2Entry{0x1.90d18d3330c7fp-2, 0x1.dbe1c5313b669p-58, 0x1.edcdf2acp-1, -0x1.39bac0203581fp-35},
    Exp2Entry{0x1.92bfb0c19e2dbp-2, -0x1.5179dea0bbe98p-57, 0x1.ee793414p-1, -0x1.0a423c5db9fa7p-34},
    Exp2Entry{0x1.94ae7faf23edap-2, 0x1.470a8d96307ddp-56, 0x1.ef24b0ep-1, -0x1.5db1b1c63e579p-36},
    Exp2Entry{0x1.969dfa3730e3ep-2, 0x1.ba638ef8cf50dp-56, 0x1.efd06926p-1, -0x1.5238dc41fa752p-34},
    Exp2Entry{0x1.988e209548892p-2, 0x1.127d9e29b8f31p-56, 0x1.f07c5cf8p-1, 0x1.45c5051951f39p-34},
    Exp2Entry{0x1.9a7ef30502f9ep-2, -0x1.e37e70c2619c5p-56, 0x1.f1288c6ep-1, 0x1.7e9073b3840f6p-35},
    Exp2Entry{0x1.9c7071c20cfd7p-2, 0x1.78cda7939ecc8p-59, 0x1.f1d4f79cp-1, -0x1.88a0d44bc123p-34},
    Exp2Entry{0x1.9e629d08280d7p-2, 0x1.e6dae6aa8591p-56, 0x1.f2819e94p-1, -0x1.347ae21f9f46cp-37},
    Exp2Entry{0x1.a05575132a5ccp-2, 0x1.038ae44f73e65p-57, 0x1.f32e816ep-1, -0x1.a0bf3c0140765p-34},
    Exp2Entry{0x1.a248fa1efedeap-2, -0x1.2f56d18917a7bp-59, 0x1.f3dba03cp-1, -0x1.bc27f49851978p-36},
    Exp2Entry{0x1.a43d2c67a54e1p-2, -0x1.fed099452ee8ep-57, 0x1.f488fb14p-1, 0x1.051e280b1591cp-34},
    Exp2Entry{0x1.a6320c293234ep-2, 0x1.76c0be2575d9bp-56, 0x1.f536920cp-1, 0x1.82cd2dea450eap-36},
    Exp2Entry{0x1.a827999fcef32p-2, 0x1.08b2fb1366ea9p-56, 0x1.f5e46538p-1, -0x1.51be547c48bf5p-35},
};

// Forms y * log2 x in software from the logarithm already prepared in x, so only y is converted
// here. A finite result goes back as its bits; an all-ones exponent is taken to mean that the
// product overflowed, and the result is then made again on the x87. That reading is a
// precondition: the operands must be such that the exact product is a finite number, because a NaN
// or an infinity that came from an operand would be handled as an overflow as well.
Extended Fyl2xSlow(Extended y, const CorrectPreparedLog2& x) {
  // The software FYL2X raises its own overflow flag, not the x87's: the flag the instruction
  // would raise is made by an x87 product that overflows too.
  const soft::Extended r = soft::Fyl2x(ToBits(y), x.soft());
  // The biased exponent 0x7FFF belongs to infinities and NaNs only; the largest finite value has
  // 0x7FFE. The sign bit is masked off first, so both infinities are caught by one comparison.
  // Zeros and subnormal results, with exponent field 0, return here too and need no further work.
  if (soft::BiasedExponentOf(r) != soft::kExponentMask) return FromBits(r);
  // The software flags are sticky and belong to the thread, so an overflow left set here would
  // show up in a later reading of them that has nothing to do with this call. The clear is not
  // selective: it drops all three flags, including ones raised on this thread before the call, so
  // a caller that needs those has to read them first.
  soft::ClearFailureFlags();
  // The largest finite Extended: all 64 significand bits set and biased exponent 0x7FFE, which is
  // (2 - 2^-63) * 2^(32766 - 16383), just under 2^16384. The sign bit is clear, so the value is
  // positive.
  Extended largest = FromBits({~std::uint64_t{0}, 0x7FFE});
  CompleteHere(largest);
  // The value alone is already in r; the multiplication is done for its side effect on the x87
  // status word. The exact product is just under 2^32768, far beyond the finite limit near
  // 2^16384, so under rounding to nearest with overflow masked it cannot come out finite.
  // Replacing it with a ready-made infinity would return the same number but leave the overflow
  // unreported.
  const Extended infinity = Multiply(largest, largest);  // +infinity, overflow flag
  // The square above is positive whatever the operands were, so the sign has to come from the
  // software result. With y = 2^16383 and x = 2^-4 the logarithm is -4 and the exact product
  // -2^16385, which must give -infinity; with x = 2^4 the same y gives +infinity.
  return soft::SignOf(r) ? Negate(infinity) : infinity;
}

// Computes 2^f - 1 by passing the bits of f to the software backend and the resulting bits back.
// Unlike Fyl2xSlow it has no overflow branch: for f from -1 to 1, the range on which F2XM1 is
// defined, the result lies between 2^-1 - 1 = -0.5 and 2^1 - 1 = 1, so there is no overflow to
// carry over to the x87 flags. An argument outside that range has to be reduced before the call.
Extended F2xm1Slow(Extended f) {
  // +0 and -0 give themselves (the software backend keeps the sign of a zero).
  return FromBits(soft::F2xm1(ToBits(f)));
}

}  // namespace detail
}  // namespace torvek::arith::x87
