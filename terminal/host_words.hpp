// SPDX-License-Identifier: MIT
// The host's own messages in the user's language: the texts the host adds
// around the screens (no terminal, a window too small, the keeper's report,
// usage and help), never the screens' own texts. Each message is written in
// English in the source, and that text is the key under which the German
// catalogue (po/de.po) holds its German form; the POSIX host reads the
// catalogue through gettext, the Windows host from a table made of the same
// file when the program is built.
//
// Messages are UTF-8 inside the program; what is written out goes in the
// character set of the place it is read (the locale's, the console's).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "terminal/render.hpp"

namespace zempral {

// Chooses the messages' language and character set from the user's
// settings: on POSIX the locale (LC_ALL, LC_MESSAGES, LANG and LANGUAGE as
// the C library reads them; numbers keep the C locale's form), on Windows
// the user's display language and the console's code page. Until it is
// called, messages are English and written in ASCII. Safe to call again.
void useUsersLanguage();

// The message `english` in the user's language, in UTF-8: its German form
// where the language is German and the catalogue has one, else `english`.
[[nodiscard]] std::string hostWords(const char* english);

// `text` with each "%s" replaced by the next of `values`, in order; a "%s"
// beyond the last value stays as it is.
[[nodiscard]] std::string filledIn(std::string_view text,
                                   std::initializer_list<std::string_view> values);

// The character sets a message may be written in.
enum class MessageCharset : std::uint8_t {
  ascii,   // German letters spelt out (ae, oe, ue, ss), any other character '?'
  latin1,  // ISO 8859-1 and 8859-15, which hold the German letters alike
  pcOem,   // the PC's code pages 437 and 850 of a Windows console
  utf8,
};

// The message character set of a terminal's character set.
[[nodiscard]] MessageCharset messageCharsetOf(render::Charset charset) noexcept;

// The message character set of a Windows code page.
[[nodiscard]] MessageCharset messageCharsetOfCodePage(unsigned codePage) noexcept;

// Where the messages written to standard output and error are read.
[[nodiscard]] MessageCharset messageCharset() noexcept;

// The UTF-8 text `utf8` in `charset`. Bytes that are not UTF-8 pass as
// they are.
[[nodiscard]] std::string inCharset(std::string_view utf8, MessageCharset charset);

// The character of the whole, valid UTF-8 sequence of two to four bytes at
// `pos` of `text`, and its length; nullopt for any other byte there.
struct Utf8Character {
  char32_t character;
  std::size_t length;
};
[[nodiscard]] std::optional<Utf8Character> utf8CharacterAt(std::string_view text,
                                                           std::size_t pos) noexcept;

// The characters of the UTF-8 text `utf8`: the columns it takes.
[[nodiscard]] std::size_t columnsOf(std::string_view utf8) noexcept;

}  // namespace zempral
