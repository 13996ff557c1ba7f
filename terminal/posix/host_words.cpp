// SPDX-License-Identifier: MIT
// The host's messages on POSIX: gettext's catalogue of the domain "zempral",
// looked up in the nearest share/locale at or above the program's folder (so
// that an installed program and one in a build folder each find their own),
// else in the folder of the installation the program was built for.
#include "terminal/host_words.hpp"

#include <langinfo.h>
#include <libintl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <clocale>
#include <string>

#include "terminal/render.hpp"

namespace zempral {

namespace {

constexpr const char* domain = "zempral";

MessageCharset charset = MessageCharset::ascii;

bool isFile(const std::string& path) {
  struct stat found {};
  return ::stat(path.c_str(), &found) == 0 && S_ISREG(found.st_mode);
}

// The nearest share/locale in the running program's folder or above it
// that holds the German catalogue (bin/../share/locale for an installed
// program); the installation's when there is none.
std::string catalogueFolder() {
  std::array<char, 4096> path{};
  const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
  std::string folder(path.data(), length > 0 ? static_cast<std::size_t>(length) : 0);
  if (!folder.starts_with('/')) return ZEMPRAL_LOCALE_DIR;  // no path to the program
  for (auto slash = folder.rfind('/'); slash != std::string::npos && slash > 0;
       slash = folder.rfind('/')) {
    folder.resize(slash);
    std::string beside = folder + "/share/locale";
    if (isFile(beside + "/de/LC_MESSAGES/zempral.mo")) return beside;
  }
  return ZEMPRAL_LOCALE_DIR;
}

}  // namespace

void useUsersLanguage() {
  // Only the characters' and the messages' categories come from the
  // environment: all the host's words need. Every other one (the numbers'
  // among them) keeps the C locale, so that a start loads no more of it.
  std::setlocale(LC_CTYPE, "");
  std::setlocale(LC_MESSAGES, "");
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
