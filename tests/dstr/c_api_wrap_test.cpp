#include <gtest/gtest.h>

extern "C" int c_api_storage(void);

TEST(CInterface, StorageFromC) { EXPECT_EQ(c_api_storage(), 0); }
