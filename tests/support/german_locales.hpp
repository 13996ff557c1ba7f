// SPDX-License-Identifier: MIT
// For tests: German locales of the C library, made once per test program
// into a folder of their own (LOCPATH), so that a run under LANG=de_DE.UTF-8
// needs no locale installed on the machine. Needs localedef and the locales'
// sources (Debian's package locales).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace zempral::testing_support {

// The folder for LOCPATH that holds de_DE.UTF-8 and de_DE.ISO-8859-1,
// removed when the test program ends; empty when they cannot be made.
inline const std::string& germanLocales() {
  struct Made {
    Made() {
      made = testing::TempDir() + "zempral_locales_XXXXXX";
      if (::mkdtemp(made.data()) == nullptr) return;
      for (const char* codeset : {"UTF-8", "ISO-8859-1"}) {
        const std::string command = "localedef -i de_DE -f " + std::string(codeset) + " '" + made +
                                    "/de_DE." + codeset + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) return;
      }
      folder = made;
    }
    ~Made() {
      if (std::system(("rm -rf '" + made + "'").c_str()) != 0) return;  // left to the system
    }
    Made(const Made&) = delete;
    Made& operator=(const Made&) = delete;
    std::string made;
    std::string folder;
  };
  static const Made made;
  return made.folder;
}

// The environment of a run in the locale `name`: LOCPATH, and LANG with
// LC_ALL and LANGUAGE cleared, as a user who sets only LANG has it.
inline std::vector<std::pair<std::string, std::string>> inLocale(const std::string& name) {
  return {{"LOCPATH", germanLocales()}, {"LC_ALL", ""}, {"LANGUAGE", ""}, {"LANG", name}};
}

}  // namespace zempral::testing_support
