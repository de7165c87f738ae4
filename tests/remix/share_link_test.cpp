// Share links: base64url as RFC 4648 gives it, a remix file through a link
// and back, and the one line each bad link gives.
#include "remix/share_link.h"

#include <gtest/gtest.h>

#include "remix/remix_caps.h"
#include "remix/share_link_zlib.h"
#include "tests/remix/remix_test_support.h"

namespace {

std::span<const uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

TEST(ShareLink, Base64UrlIsRfc4648sWithoutPadding) {
    const struct {
        std::string bytes;
        const char* text;
    } cases[] = {
        {"", ""},           {"f", "Zg"},          {"fo", "Zm8"},          {"foo", "Zm9v"},
        {"foob", "Zm9vYg"}, {"fooba", "Zm9vYmE"}, {"foobar", "Zm9vYmFy"}, {"\xFB\xFF", "-_8"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(remix::base64UrlEncode(bytesOf(c.bytes)), c.text);
        const auto decoded = remix::base64UrlDecode(c.text);
        ASSERT_TRUE(decoded) << c.text;
        EXPECT_EQ(std::string(decoded->begin(), decoded->end()), c.bytes);
    }
    // Padding, the other alphabet's letters, a length no encoding has.
    for (const char* bad : {"Zg==", "+/8", "Zm9vY", "Zm 9v"}) EXPECT_FALSE(remix::base64UrlDecode(bad)) << bad;
}

TEST(ShareLink, CarriesARemixFileThereAndBack) {
    const std::string file = remixtest::remixText("Caf\xC3\xA9", "| hi \xC2\xB7   \n|there\n");
    const std::string link = remix::encodeShareLink(file, "https://example.org/flame/index.html");
    const std::string page = "https://example.org/flame/index.html#remix=";
    ASSERT_EQ(link.substr(0, page.size()), page);
    EXPECT_EQ(
        link.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_", page.size()),
        std::string::npos);
    EXPECT_LT(link.size() - page.size(), file.size());  // compressed
    // The whole address, the fragment alone, blanks around it as pasted.
    for (const std::string& given : {link, link.substr(link.find('#')), "  " + link + "\n"}) {
        const remix::DecodedLink decoded = remix::decodeShareLink(given);
        ASSERT_FALSE(decoded.error) << decoded.error->message;
        EXPECT_EQ(decoded.file, file);
    }
}

TEST(ShareLink, EachBadLinkGivesOneLine) {
    const std::string good = remix::encodeShareLink(remixtest::remixText("Cinder", "|hi\n"), "");
    const std::string payload = good.substr(remix::kLinkFragment.size());
    // Raw DEFLATE whose first block is of the reserved type.
    const std::string reservedBlock = "#remix=" + remix::base64UrlEncode(bytesOf("\x07\x00\x00"));
    // A remix file of 70 000 bytes compresses into a short link.
    const std::string inflatesOver = remix::encodeShareLink(std::string(70000, 'a'), "");
    const struct {
        std::string link;
        const char* says;
    } cases[] = {
        {"https://example.org/index.html", "this is no remix link: it has no \"#remix=\""},
        {"https://example.org/index.html#remix=", "the link holds no remix after \"#remix=\""},
        {good.substr(0, good.size() - payload.size() / 2),
         "the link is cut short: its remix ends before its compressed data does"},
        {good + "=", "the link is damaged: its remix has a character that base64url does not use, or is cut short"},
        {good.substr(0, 7) + "*" + good.substr(8),
         "the link is damaged: its remix has a character that base64url does not use, or is cut short"},
        {reservedBlock, "the link is damaged: its remix is not valid compressed data"},
        {good + "AAAA", "the link is damaged: its remix is not valid compressed data"},
        {inflatesOver, "the link's remix inflates to more than 65536 bytes, the cap of a remix file (64 KiB)"},
        {"#remix=" + std::string(remix::kLinkMaxCharacters + 1, 'A'),
         "the link's remix is 98305 characters long; a link may hold at most 98304 (96 KiB)"},
    };
    for (const auto& c : cases) {
        const remix::DecodedLink decoded = remix::decodeShareLink(c.link);
        ASSERT_TRUE(decoded.error) << "taken: " << c.link.substr(0, 80);
        EXPECT_EQ(remix::describeRemixError(*decoded.error, "the link"), std::string("the link: ") + c.says);
        EXPECT_TRUE(decoded.file.empty());
    }
    // A file of exactly the cap still comes through; the file's own caps
    // then apply.
    const std::string atCap(remix::kLinkMaxInflatedBytes, 'a');
    EXPECT_EQ(remix::decodeShareLink(remix::encodeShareLink(atCap, "")).file, atCap);
}

}  // namespace
