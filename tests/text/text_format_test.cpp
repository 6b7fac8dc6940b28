/*
 * Compares putDecimal with printf-style "%*d" formatting, across sign changes, digit-count
 * boundaries and both int limits.
 */
#include "text/text_format.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

using namespace zelt2;

namespace {

std::string decimal(int value, int width) {
  char buffer[64];
  // The returned end pointer sets the length, so no terminating null is needed.
  char* end = putDecimal(buffer, value, width);
  return std::string(buffer, end);
}

TEST(PutDecimal, SameAsPrintf) {
  const int values[] = {0,     1,      -1,    9,      10,      -10,     99,     100,
                        -100,  127,    -128,  255,    999,     1000,    2048,   -2048,
                        32767, -32768, 65535, 123456, -999999, INT_MAX, INT_MIN};
  // Width is a minimum: -10 at width 5 gets two leading spaces, at width 2 it stays whole.
  for (int width : {0, 1, 2, 3, 5, 12}) {
    for (int value : values) {
      EXPECT_EQ(decimal(value, width), formatText("%*d", width, value))
          << "value " << value << " width " << width;
    }
  }
}

}  // namespace
