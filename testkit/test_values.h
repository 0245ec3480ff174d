// Values for tables of test cases: numbers from their text, readable case names.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "textnum/real6.h"

namespace testkit {

// The number that text reads as; fails the test when it does not read.
tavrin::Real6 Number(std::string_view text);

// A test name from a case's text: its index, then its letters and digits (40
// at most), so that a failing case can be told by name.
std::string CaseName(std::string_view text, std::size_t index);

}  // namespace testkit
