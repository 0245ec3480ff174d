// Values for tables of test cases.
#include "testkit/test_values.h"

#include <gtest/gtest.h>

#include "textnum/number_text.h"

namespace testkit {

tavrin::Real6 Number(std::string_view text) {
  tavrin::Real6 value;
  EXPECT_EQ(tavrin::ParseNumber(text, value), 0) << text;
  return value;
}

std::string CaseName(std::string_view text, std::size_t index) {
  std::string name;
  for (char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) name += c;
  }
  return std::to_string(index) + "_" + name.substr(0, 40);
}

}  // namespace testkit
