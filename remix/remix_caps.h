// Every cap on a remix, stated once: the file and the link, and what the
// show's content block holds (shell/show_content.h). The parser, the link
// decoder, the help texts and docs/remix-format.md all say these.
#pragma once

#include <stddef.h>

#include "effects/message_text.h"
#include "shell/show_content.h"

namespace remix {

// A remix file, in bytes of UTF-8.
constexpr size_t kFileMaxBytes = 64 * 1024;
// The title: characters of the font, each one byte in the block.
constexpr size_t kTitleMaxCharacters = kShowTitleMaxBytes;
// The message, joined: the bytes the core's text holds with its NUL, the
// spaces its line tables have lines for (one a beat), and the longest word
// the screen shows whole (16 pixels a character, 320 in all).
constexpr size_t kMessageMaxBytes = kShowMessageMaxBytes;
constexpr size_t kMessageMaxSpaces = kMessageLineCapacity - 1;
constexpr size_t kWordMaxCharacters = 20;
// The song as compiled: what the DOS program's block has room for.
constexpr size_t kModuleMaxBytes = kShowModuleMaxBytes;

// A share link: the base64url text after "#remix=", and the remix file it
// inflates to (then the file's caps apply).
constexpr size_t kLinkMaxCharacters = 96 * 1024;
constexpr size_t kLinkMaxInflatedBytes = kFileMaxBytes;
// Longer links are cut by some chat apps and mail programs: the maker warns.
constexpr size_t kLinkWarnCharacters = 8000;

}  // namespace remix
