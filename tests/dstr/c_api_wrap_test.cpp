/*
 * Runs three checks that have C linkage as separate GoogleTest cases, each passing when its
 * function returns 0.
 */
#include <gtest/gtest.h>

extern "C" int c_api_storage(void);
extern "C" int c_api_stream_split(void);
extern "C" int c_api_view_version_format(void);

TEST(CInterface, StorageFromC) { EXPECT_EQ(c_api_storage(), 0); }
TEST(CInterface, StreamSplitJoinFromC) { EXPECT_EQ(c_api_stream_split(), 0); }
TEST(CInterface, ViewVersionFormatFromC) { EXPECT_EQ(c_api_view_version_format(), 0); }
