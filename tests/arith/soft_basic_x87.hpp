// The x87 reference of the software backend's basic operations, for the conformance tests.
//
// Every x87 operation the tests compare with is named here and nowhere else, so that a move of the
// x87 backend is one edit in this file. Each reference function runs one instruction (or the
// short sequence named) on the x87 under the control word in force, which the caller sets with
// UseRunSettings() (the run's word: precision 64 bits, nearest, every exception masked); it starts
// with the exception flags clear and returns the result with the failure flags it raised
// (invalid, zero-divide, overflow: the status-word bits the software backend keeps).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "arith/extended_bits.hpp"
#include "arith/x87/x87_extended.hpp"

namespace torvek::arith::x87_reference {

namespace x87 = torvek::arith::x87;

inline void UseRunSettings() { x87::EstablishRunSettings(); }

inline long double ToX87(ExtendedBits x) { return x87::FromBits(x); }
inline ExtendedBits FromX87(long double x) { return x87::ToBits(x); }

template <typename T>
struct Result {
  T value{};
  std::uint8_t flags = 0;
};

// Clears the flags, runs `op` (which settles its operands and result), reads the failure flags.
template <typename Op>
auto Run(Op op) {
  x87::ClearExceptionFlags();
  auto value = op();
  using T = decltype(value);
  return Result<T>{value, static_cast<std::uint8_t>(x87::ExceptionFlags() & x87::kFailureFlagMask)};
}

// One binary Extended operation on bits.
template <typename F>
Result<ExtendedBits> Binary(ExtendedBits a, ExtendedBits b, F f) {
  return Run([&] {
    long double x = ToX87(a), y = ToX87(b);
    x87::CompleteHere(x);
    x87::CompleteHere(y);
    long double r = f(x, y);
    x87::CompleteHere(r);
    return FromX87(r);
  });
}
template <typename F>
Result<ExtendedBits> Unary(ExtendedBits a, F f) {
  return Binary(a, a, [&](long double x, long double) { return f(x); });
}

inline Result<ExtendedBits> Add(ExtendedBits a, ExtendedBits b) { return Binary(a, b, x87::Add); }
inline Result<ExtendedBits> Subtract(ExtendedBits a, ExtendedBits b) { return Binary(a, b, x87::Subtract); }
inline Result<ExtendedBits> Multiply(ExtendedBits a, ExtendedBits b) { return Binary(a, b, x87::Multiply); }
inline Result<ExtendedBits> Divide(ExtendedBits a, ExtendedBits b) {
  return Binary(a, b, [](long double x, long double y) { return x / y; });
}
inline Result<ExtendedBits> Reciprocal(ExtendedBits a) { return Unary(a, x87::Reciprocal); }
inline Result<ExtendedBits> AddOne(ExtendedBits a) { return Unary(a, x87::AddOne); }
inline Result<ExtendedBits> RoundToInteger(ExtendedBits a) { return Unary(a, x87::RoundToInteger); }
inline Result<ExtendedBits> Scale(ExtendedBits x, ExtendedBits i) { return Binary(x, i, x87::Scale); }
inline Result<ExtendedBits> Abs(ExtendedBits a) { return Unary(a, x87::Abs); }
inline Result<ExtendedBits> Negate(ExtendedBits a) { return Unary(a, x87::Negate); }

// FMUL, then FADD: the term's two operations.
inline Result<ExtendedBits> MultiplyThenAdd(ExtendedBits a, ExtendedBits b, ExtendedBits c) {
  return Run([&] {
    long double x = ToX87(a), y = ToX87(b), z = ToX87(c);
    x87::CompleteHere(x);
    x87::CompleteHere(y);
    x87::CompleteHere(z);
    long double p = x * y;
    x87::CompleteHere(p);
    long double r = p + z;
    x87::CompleteHere(r);
    return FromX87(r);
  });
}

// FLD m32, FLD m64, and the C++ conversion of a 64-bit unsigned integer (FILD with the fix-up
// for 2^63 and up, as the scanner's x87 code loads N).
//
// The singles and doubles these take are their bits, loaded from memory by the instruction
// itself: on 32-bit x86 a float or double value is held in an x87 register, so passing a
// signaling NaN as one would load it (quieting it and raising invalid) before the flags are
// cleared.
inline Result<ExtendedBits> FromSingle(std::uint32_t f) {
  return Run([&] {
    long double r;
    asm volatile("flds %1" : "=t"(r) : "m"(f));
    return FromX87(r);
  });
}
inline Result<ExtendedBits> FromDouble(std::uint64_t d) {
  return Run([&] {
    long double r;
    asm volatile("fldl %1" : "=t"(r) : "m"(d));
    return FromX87(r);
  });
}
inline Result<ExtendedBits> FromUint64(std::uint64_t n) {
  return Run([&] {
    volatile std::uint64_t v = n;
    long double r = static_cast<long double>(v);
    x87::CompleteHere(r);
    return FromX87(r);
  });
}

// FSTP m32, FSTP m64; FLD m64 + FSTP m32; FILD m32 + FSTP m32; the index step.
inline Result<std::uint32_t> StoreSingle(ExtendedBits a) {
  return Run([&] { return std::bit_cast<std::uint32_t>(x87::StoreSingle(ToX87(a))); });
}
inline Result<std::uint64_t> StoreDouble(ExtendedBits a) {
  return Run([&] {
    double d;
    asm volatile("fstpl %0" : "=m"(d) : "t"(ToX87(a)) : "st");
    return std::bit_cast<std::uint64_t>(d);
  });
}
inline Result<std::uint32_t> DoubleToSingle(std::uint64_t d) {
  return Run([&] {
    float f;
    asm volatile("fldl %1\n\tfstps %0" : "=m"(f) : "m"(d));
    return std::bit_cast<std::uint32_t>(f);
  });
}
inline Result<std::uint32_t> SingleFromInt32(std::int32_t n) {
  return Run([&] {
    float f;
    asm volatile("fildl %1\n\tfstps %0" : "=m"(f) : "m"(n));
    return std::bit_cast<std::uint32_t>(f);
  });
}
inline Result<std::uint32_t> StepSingle(std::uint32_t n) {
  return Run([&] {
    float r;
    asm volatile("flds %1\n\tfld1\n\tfaddp\n\tfstps %0" : "=m"(r) : "m"(n) : "st");
    return std::bit_cast<std::uint32_t>(r);
  });
}

// FADD m32, then FSTP m32: an Extended plus a single (its bits, loaded by the instruction), stored.
inline Result<std::uint32_t> AddAndStoreSingle(ExtendedBits a, std::uint32_t s) {
  return Run([&] {
    float r;
    asm volatile("fadds %2\n\tfstps %0" : "=m"(r) : "t"(ToX87(a)), "m"(s) : "st");
    return std::bit_cast<std::uint32_t>(r);
  });
}

// FCOMI a, b: the carry flag (a < b), the zero flag (a == b) and the parity flag (unordered,
// which sets all three).
struct Comparison {
  bool below = false;
  bool equal = false;
  bool unordered = false;
};
inline Result<Comparison> Compare(ExtendedBits a, ExtendedBits b) {
  return Run([&] {
    long double x = ToX87(a), y = ToX87(b);
    bool below, equal, unordered;
    asm volatile("fcomi %%st(1), %%st\n\tsetb %0\n\tsete %1\n\tsetp %2"
                 : "=q"(below), "=q"(equal), "=q"(unordered)
                 : "t"(x), "u"(y)
                 : "cc");
    return Comparison{below, equal, unordered};
  });
}

// The classifications as the x87 backend computes them (comparisons with zero and infinity).
inline bool IsZero(ExtendedBits a) { return x87::IsZero(ToX87(a)); }
inline bool IsNegative(ExtendedBits a) { return x87::IsNegative(ToX87(a)); }
inline bool IsPositive(ExtendedBits a) { return x87::IsPositive(ToX87(a)); }
inline bool IsFinite(ExtendedBits a) { return x87::IsFinite(ToX87(a)); }
inline bool IsInfinite(ExtendedBits a) { return x87::IsInfinite(ToX87(a)); }
inline bool IsNaN(ExtendedBits a) {
  const long double x = ToX87(a);
  return __builtin_isnan(x);
}

// The decimal scaling and the conversion of the scanner.
inline ExtendedBits ScaleDecimal(std::uint64_t n, int scale) { return FromX87(x87::ScaleDecimal(n, scale)); }
struct DecimalSingle {
  std::uint32_t bits = 0;
  bool overflow = false;
};
// Precondition of the scanner's conversion: 10^17 <= n < 10^18.
inline DecimalSingle DecimalToSingle(bool negative, std::uint64_t n, int scale) {
  const DecimalConversion c = x87::DecimalToSingle(negative, n, scale);
  return DecimalSingle{std::bit_cast<std::uint32_t>(c.value), c.overflow};
}

}  // namespace torvek::arith::x87_reference
