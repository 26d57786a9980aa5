// Built with a flag that lets the compiler change floating-point results, this file must fail to
// compile, refused by the arithmetic's own header (tests/CMakeLists.txt names the flags).
#include "arith/extended.hpp"
