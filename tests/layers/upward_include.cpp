// Built against the console layer's include roots only, this file must fail to compile: the
// console lies below the series program, so the series headers are out of its sight.
#include "series/series.hpp"
