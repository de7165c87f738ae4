// Which block the show plays: the built-in one, another a host hands it
// once it passes the check, and the built-in one again on request.
#include "shell/current_show_content.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(CurrentShowContent, TakesOnlyABlockThatPassesTheCheck) {
    ASSERT_EQ(currentShowContent(), kBuiltInShowContent);
    EXPECT_EQ(checkShowContent(kBuiltInShowContent, kBuiltInShowContentBytes), ShowContentFault::none);

    std::vector<uint8_t> damaged(kBuiltInShowContent, kBuiltInShowContent + kBuiltInShowContentBytes);
    damaged[kShowContentHeaderBytes + 1] ^= 1;  // a letter of the title
    EXPECT_EQ(setShowContent(damaged.data(), uint32_t(damaged.size())), ShowContentFault::checksum);
    EXPECT_EQ(currentShowContent(), kBuiltInShowContent);

    const std::vector<uint8_t> copy(kBuiltInShowContent, kBuiltInShowContent + kBuiltInShowContentBytes);
    EXPECT_EQ(setShowContent(copy.data(), uint32_t(copy.size())), ShowContentFault::none);
    EXPECT_EQ(currentShowContent(), copy.data());
    // The fields are read from the block taken.
    EXPECT_EQ(showContentModule(currentShowContent()).bytes - copy.data(),
              showContentModule(kBuiltInShowContent).bytes - kBuiltInShowContent);

    EXPECT_EQ(setShowContent(nullptr, 0), ShowContentFault::none);
    EXPECT_EQ(currentShowContent(), kBuiltInShowContent);
}

}  // namespace
