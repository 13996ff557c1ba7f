// SPDX-License-Identifier: MIT
#include "control/chain/private_file_names.hpp"

namespace zempral::private_files {

// Splits paths at their last separator purely as text, without looking at the file system: what
// follows it names a file or marks a private directory, what precedes it is the parent.
std::string fileNameOf(std::string_view name, std::string_view separators) {
  const auto cut = name.find_last_of(separators);
  std::string file(cut == std::string_view::npos ? name : name.substr(cut + 1));
  if (file.empty() || file == "." || file == "..") return "module";
  return file;
}

std::string_view parentOf(std::string_view path, std::string_view separators) {
  const auto cut = path.find_last_of(separators);
  // The result points into the characters of `path`, so it must not outlive them.
  return cut == std::string_view::npos ? std::string_view{} : path.substr(0, cut);
}

bool namesPrivateDirectory(std::string_view directory, std::string_view separators) {
  const auto cut = directory.find_last_of(separators);
  return cut != std::string_view::npos && directory.substr(cut + 1).starts_with(directoryPrefix);
}

}  // namespace zempral::private_files
