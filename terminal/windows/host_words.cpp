// SPDX-License-Identifier: MIT
// The host's messages on Windows: German where the user's display language
// is German, from a table that the build makes of the German catalogue
// (po/de.po), as the C library there has no gettext; written in the
// console's code page.
#include "terminal/host_words.hpp"

#include <windows.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace zempral {

namespace {

struct Translation {
  std::string_view english;
  std::string_view german;
};

// {msgid, msgstr} of every translated message of po/de.po.
constexpr Translation germanWords[] = {
#include "german_words.inc"
};

bool german = false;
MessageCharset charset = MessageCharset::ascii;

}  // namespace

void useUsersLanguage() {
  german = PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_GERMAN;
  // Without a console (output to a file or a pipe), the system's code page.
  const UINT consolePage = GetConsoleOutputCP();
  charset = messageCharsetOfCodePage(consolePage != 0 ? consolePage : GetACP());
}

std::string hostWords(const char* english) {
  if (german) {
    const auto* found =
        std::find_if(std::begin(germanWords), std::end(germanWords),
                     [english](const Translation& t) { return t.english == english; });
    if (found != std::end(germanWords)) return std::string(found->german);
  }
  return english;
}

MessageCharset messageCharset() noexcept {
  return charset;
}

}  // namespace zempral
