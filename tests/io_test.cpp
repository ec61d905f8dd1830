// The one little-endian reader and writer of the project: values assembled and
// split byte by byte, never a byte outside the span.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "bytes.hpp"

namespace vl {
namespace {

using bytes = std::vector<std::uint8_t>;

TEST(IoBytes, LittleEndianValuesAssembledByteByByte) {
    const bytes data = {0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0xFF};
    EXPECT_EQ(load_le16(data, 0), 0x1234);
    EXPECT_EQ(load_le32(data, 2), 0x12345678u);
    // Not enough bytes left: nothing is read past the end.
    EXPECT_EQ(load_le16(data, 6), 0);
    EXPECT_EQ(load_le32(data, 6), 0u);
    EXPECT_EQ(load_le32(data, 4), 0u);
    EXPECT_EQ(load_le16(data, 8), 0) << "an offset past the end";

    bytes out(7, 0xEE);
    store_le16(out, 0, 0xBEEF);
    store_le32(out, 2, 0x01020304);
    // Would reach past the end: nothing is stored.
    store_le16(out, 6, 0xAAAA);
    store_le32(out, 4, 0xAAAAAAAA);
    store_le16(out, 9, 0xAAAA);
    EXPECT_EQ(out, (bytes{0xEF, 0xBE, 0x04, 0x03, 0x02, 0x01, 0xEE}));
}

}  // namespace
}  // namespace vl
