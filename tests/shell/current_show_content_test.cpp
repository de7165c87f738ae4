// Which block the show plays: the built-in one, another a host hands it
// once it passes the check, and the built-in one again on request; and that
// set-up takes the message and the song from the block taken.
#include "shell/current_show_content.h"

#include <gtest/gtest.h>

#include <vector>

#include "effects/effects_state.h"
#include "frontend/show_runner.h"
#include "remix/remix_file.h"
#include "remix/show_content_block.h"
#include "shell/shell_state.h"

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

TEST(CurrentShowContent, TheShowPlaysTheMessageAndSongOfTheBlockTaken) {
    const remix::ParsedRemix parsed = remix::parseRemix(
        "flame-intro remix 1\ntitle t\nmessage\n| one two\n|three\nsong\ninstrument raw\n"
        "  bytes C1 08 F4 F4 03 C1 08 F4 F5 01 01\ntrack a\n  00 C-4 raw\npattern p a - - - - - - - -\norder p\n");
    ASSERT_FALSE(parsed.error) << parsed.error->message;
    const std::vector<uint8_t> block = remix::buildShowContent(parsed.remix);

    // Escape waiting: set-up, then straight to the fly-away.
    // The block goes in with the runner's start, which hands it to the core.
    {
        frontend::ShowRunner runner({.content = block});
        ASSERT_TRUE(runner.start()) << runner.error();
        runner.pressKey(27);
        while (runner.step()) {
        }
        EXPECT_FALSE(runner.stopped());
    }

    // " one two three ": four spaces, four lines; the song read in place.
    EXPECT_EQ(effects.messageLines.lastLine, 3);
    const AmdModule module = showContentModule(block.data());
    EXPECT_EQ(shell.song.bytes, module.bytes);
    EXPECT_EQ(shell.song.size, parsed.remix.module.size());
}

}  // namespace
