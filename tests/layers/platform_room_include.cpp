// Built against the portable core of the platform alone (the layer that console, the summation
// and every layer above see), this file must fail to compile: a system's room is seen only by
// the composition root, which links it.
#include "platform/posix/signals.hpp"
