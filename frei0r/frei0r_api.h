// frei0r.h as C++ sees it: the header declares its entry points without C linkage of its own, and
// they are the filter's only exported symbols (everything else is built hidden).
#pragma once

#pragma GCC visibility push(default)
extern "C" {
#include <frei0r.h>
}
#pragma GCC visibility pop
