// Built against one layer's include roots only, this file must fail to compile: it includes
// TORVEK_UPWARD_HEADER, a header of a layer above that one (tests/CMakeLists.txt names the pairs),
// which is out of its sight.
#include TORVEK_UPWARD_HEADER
