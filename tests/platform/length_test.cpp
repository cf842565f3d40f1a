// The conversions between the library's size_t lengths and the int32/uint32 of the exports.
#include "platform/length.h"

#include <gtest/gtest.h>

namespace {

TEST(Length, NegativeLengthsCountAsNoneAndLargeOnesAreHeldAtTheTop) {
  EXPECT_EQ(rdr::SizeFrom(int32_t{-1}), 0u);
  EXPECT_EQ(rdr::SizeFrom(INT32_MIN), 0u);
  EXPECT_EQ(rdr::SizeFrom(int32_t{0}), 0u);
  EXPECT_EQ(rdr::SizeFrom(int32_t{512}), 512u);
  EXPECT_EQ(rdr::SizeFrom(UINT32_MAX), static_cast<size_t>(UINT32_MAX));
  EXPECT_EQ(rdr::Int32From(size_t{1025}), 1025);
  EXPECT_EQ(rdr::Int32From(static_cast<size_t>(INT32_MAX) + 1u), INT32_MAX);
  EXPECT_EQ(rdr::Int32From(SIZE_MAX), INT32_MAX);
  EXPECT_EQ(rdr::Uint32From(size_t{7}), 7u);
  EXPECT_EQ(rdr::Uint32From(SIZE_MAX), UINT32_MAX);
}

}  // namespace
