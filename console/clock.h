// The seconds clock that times the run (clock_posix.cpp, clock_win32.cpp).
#pragma once

// A reading in seconds; only the difference of two readings means anything.
double nowSeconds();
