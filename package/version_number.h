// The one reading of version numbers: how the updater turns a version text
// ("10,3,2,0") into the number it compares, and how upkit checks a list's
// releases and a key file's version against each other.
#pragma once

namespace package {

// Returns the number a version text stands for: the digits before the first
// "," or "." as the whole part, then every later digit as the fraction, all
// other characters skipped. "10,3,2,0" gives 10.32, "10,2,9,0" 10.29,
// "10,0,9,0" 10.09, and "10,1,0,0" 10.1, the same number as "10,10,0,0".
// A null or empty text gives 0.0. All version comparisons of the updater
// compare these numbers, equality included.
double ParseVersionNumber(const char* text);

}  // namespace package
