// SPDX-License-Identifier: MIT
// The host's messages on POSIX: gettext's catalogue of the domain "zempral",
// looked up in share/locale beside the program's own folder (so that an
// installed program and one in its build folder each find their own), else
// in the folder of the installation the program was built for.
#include <langinfo.h>
#include <libintl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <clocale>
#include <string>

#include "terminal/host_words.hpp"
#include "terminal/render.hpp"

namespace zempral {

namespace {

constexpr const char* domain = "zempral";

MessageCharset charset = MessageCharset::ascii;

bool isFolder(const std::string& path) {
  struct stat found {};
  return ::stat(path.c_str(), &found) == 0 && S_ISDIR(found.st_mode);
}

// share/locale beside the folder of the running program, if it has one.
std::string catalogueFolder() {
  std::array<char, 4096> path{};
  const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (length > 0) {
    std::string program(path.data(), static_cast<std::size_t>(length));
    const auto slash = program.rfind('/');
    if (slash != std::string::npos && slash > 0) {
      std::string beside = program.substr(0, program.rfind('/', slash - 1) + 1) + "share/locale";
      if (program.starts_with('/') && isFolder(beside)) return beside;
    }
  }
  return ZEMPRAL_LOCALE_DIR;
}

}  // namespace

void useUsersLanguage() {
  // Every category from the environment (a static C library finds the
  // messages' one only so), then the numbers' back to the C locale.
  std::setlocale(LC_ALL, "");
  std::setlocale(LC_NUMERIC, "C");
  ::bindtextdomain(domain, catalogueFolder().c_str());
  ::bind_textdomain_codeset(domain, "UTF-8");
  charset = messageCharsetOf(render::charsetOf(::nl_langinfo(CODESET)));
}

std::string hostWords(const char* english) {
  return ::dgettext(domain, english);
}

MessageCharset messageCharset() noexcept {
  return charset;
}

}  // namespace zempral
