// SPDX-License-Identifier: MIT
// zempral-module: makes and explains module files for the launcher's chain
// hand-over.
//
//   zempral-module pack [--exe-layout] PROGRAM OUTPUT
//       wraps the host executable PROGRAM into the module file OUTPUT with
//       the launcher's identity values; a bare module, or with --exe-layout
//       a program file in the DOS executable layout. OUTPUT is written
//       completely or not at all.
//   zempral-module info FILE
//       prints the module header of FILE and the verdict of the hand-over:
//       accepted, or refused with its error number and why.
//   zempral-module --help | --version
//
// Exit status: 0 done (info: accepted), 1 refused by the hand-over (or the
// help or version not written), 2 a usage error or a file that cannot be
// read or written.
#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(_WIN32)
#include <windows.h>

#include <filesystem>
#endif

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "control/chain/module_file.hpp"
#include "control/chain/module_header.hpp"
#include "control/host/os_errors.hpp"
#include "control/host/windows_errors.hpp"
#include "control/run/command_line.hpp"
#include "control/run/program_entry.hpp"
#include "terminal/host_words.hpp"
#if defined(_WIN32)
#include "control/host/windows/handles.hpp"
#include "terminal/windows/wide_text.hpp"
#else
#include "terminal/posix/write_all.hpp"
#endif
#include "zempral/common_block.hpp"

namespace {

using namespace zempral;

constexpr int exitRefused = 1;
constexpr int exitTrouble = 2;

constexpr const char* programName = "zempral-module";

std::string help() {
  return hostWords(
      "Usage: zempral-module pack [--exe-layout] PROGRAM OUTPUT\n"
      "       zempral-module info FILE\n"
      "       zempral-module [OPTION]\n"
      "\n"
      "Makes and explains module files for the ZEMPRAL launcher's hand-over.\n"
      "\n"
      "  pack   wraps the program PROGRAM into the module file OUTPUT, with\n"
      "         --exe-layout in the DOS executable layout\n"
      "  info   shows the module header of FILE and whether the hand-over\n"
      "         would take it, or which error would refuse it\n"
      "\n"
      "Options:\n"
      "  -h, --help     show this help and exit\n"
      "  -V, --version  show the version and exit\n"
      "\n"
      "Exit status:\n"
      "  0  done (info: the hand-over accepts FILE)\n"
      "  1  the hand-over refuses FILE, or this help or the version could\n"
      "     not be written\n"
      "  2  a usage error, or a file that cannot be read or written\n");
}

constexpr std::string_view version = "zempral-module (ZEMPRAL " ZEMPRAL_RELEASE ")\n";

int trouble(const std::string& message) {
  std::cerr << "zempral-module: " << message << '\n';
  return exitTrouble;
}

std::string failure(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

#if defined(_WIN32)
// Paths are UTF-8 (wmain's arguments) and go to the system's wide calls.
std::filesystem::path systemPath(const std::string& path) {
  return {windows::wide(path)};
}

// The whole file at `path`, or nullopt with errno set.
std::optional<std::string> readFile(const std::string& path) {
  errno = 0;
  std::ifstream in(systemPath(path), std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  return bytes;
}

// Writes `bytes` to a new file beside `path` and moves it over `path`, so
// that `path` holds either its old contents or all of `bytes`.
bool replaceFile(const std::string& path, std::string_view bytes) {
  const std::wstring temporary = windows::wide(path + ".zempral-module-new");
  {
    std::ofstream out(std::filesystem::path(temporary), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) {
      out.close();
      ::DeleteFileW(temporary.c_str());
      return false;
    }
  }
  if (::MoveFileExW(temporary.c_str(), windows::wide(path).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == FALSE) {
    ::DeleteFileW(temporary.c_str());
    errno = EACCES;
    return false;
  }
  return true;
}

// Open failures are Windows error codes here.
bool isMissing(int err) {
  return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND;
}
std::uint16_t openErrorNumber(int err, const std::string& /*path*/) {
  return windows_error::errorNumberFor(static_cast<std::uint32_t>(err));
}
std::string openErrorText(int err) {
  return "Windows error " + std::to_string(err);
}
#else
// The whole file at `path`, or nullopt with errno set.
std::optional<std::string> readFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  std::vector<char> buffer(1U << 16);
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = errno;
      ::close(fd);
      if (n < 0) {
        errno = err;
        return std::nullopt;
      }
      return bytes;
    }
    bytes.append(buffer.data(), static_cast<std::size_t>(n));
  }
}

bool writeAll(int fd, std::string_view bytes) {
  return zempral::posix::writeAll(fd, bytes, zempral::posix::neverWait) == 0;
}

// Writes `bytes` to a new file beside `path` and renames it over `path`, so
// that `path` holds either its old contents or all of `bytes`.
bool replaceFile(const std::string& path, std::string_view bytes) {
  const auto slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash);
  std::string temporary = directory + "/.zempral-module-XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return false;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  bool done = writeAll(fd, bytes) && ::fchmod(fd, 0666 & ~mask) == 0 && ::fsync(fd) == 0;
  int err = errno;
  if (::close(fd) != 0 && done) done = false, err = errno;
  if (done && ::rename(temporary.c_str(), path.c_str()) != 0) done = false, err = errno;
  if (!done) {
    ::unlink(temporary.c_str());
    errno = err;
  }
  return done;
}

bool isMissing(int err) {
  return err == ENOENT || err == ENOTDIR;
}
std::uint16_t openErrorNumber(int err, const std::string& path) {
  return errorNumberForPathErrno(err, path);
}
std::string openErrorText(int err) {
  return std::strerror(err);
}
#endif

bool isHostExecutable(std::string_view program) {
  return program.starts_with(
      std::string_view(reinterpret_cast<const char*>(module::hostProgramMark.data()),
                       module::hostProgramMark.size()));
}

int pack(bool exeLayout, const std::vector<std::string>& words) {
  if (words.size() != 2) {
    return command_line::usageError(programName, hostWords("pack takes a PROGRAM and an OUTPUT"));
  }
  const std::string& programPath = words[0];
  const std::string& outputPath = words[1];

  const auto program = readFile(programPath);
  if (!program) return trouble(failure("cannot read", programPath));
  if (!isHostExecutable(*program)) {
    return trouble(programPath + " is not an executable of this host (no " +
                   std::string(module::hostProgramKind) + " header)");
  }
  if (program->size() > UINT32_MAX) return trouble(programPath + " is larger than 4 GB");
  const auto length = static_cast<std::uint32_t>(program->size());

  std::string module;
  if (exeLayout) {
    module = module::exeLayoutPrefix(length);
  } else {
    const auto header = module::encodeHeader(module::launcherHeader(length));
    module.assign(header.begin(), header.end());
  }
  module += *program;
  if (!replaceFile(outputPath, module)) return trouble(failure("cannot write", outputPath));
  return 0;
}

std::string hexWord(unsigned value) {
  std::array<char, 8> text{};
  std::snprintf(text.data(), text.size(), "0x%04X", value);
  return text.data();
}

std::string hexByte(std::uint8_t byte) {
  std::array<char, 8> text{};
  std::snprintf(text.data(), text.size(), "0x%02X", byte);
  return text.data();
}

bool isPrintable(std::uint8_t byte) {
  return byte >= 0x20 && byte < 0x7F;
}

// Bytes in hexadecimal, and as characters in quotes when they are printable.
std::string bytesText(std::initializer_list<std::uint8_t> bytes) {
  std::string hex;
  std::string characters;
  bool printable = true;
  for (const auto byte : bytes) {
    hex.append(hex.empty() ? "" : " ").append(hexByte(byte));
    characters += static_cast<char>(byte);
    printable = printable && isPrintable(byte);
  }
  return printable ? "\"" + characters + "\" (" + hex + ")" : hex;
}

void printHeader(const module::Verdict& verdict) {
  const module::Header& h = *verdict.header;
  std::cout << "layout:            "
            << (verdict.exeLayout ? "DOS executable layout" : "bare module")
            << ", module header at offset " << verdict.headerOffset << '\n'
            << "signature:         " << bytesText({h.signature[0], h.signature[1]}) << '\n'
            << "header format:     " << h.formatNumber << '\n'
            << "revision:          " << hexWord(h.revision) << ", letter "
            << bytesText({h.revisionLetter}) << '\n'
            << "options:           " << hexWord(h.options)
            << ((h.options & module::needsCoprocessor) != 0 ? " (needs a numeric coprocessor)" : "")
            << '\n'
            << "common signature:  " << hexWord(h.commonSignature) << '\n'
            << "code image:        " << h.imageLength << " bytes at header offset " << h.imageOffset
            << '\n';
}

int info(const std::vector<std::string>& words) {
  if (words.size() != 1)
    return command_line::usageError(programName, hostWords("info takes one FILE"));
  const std::string& path = words[0];
  // Opened as the hand-over opens it, so that a FIFO or a device is refused
  // with the same error and nothing waits.
  const int fd = openModuleFile(path);
  if (fd < 0 && !isMissing(-fd)) {
    const auto kind = notARegularFile(path);
    std::cout << "file:              " << path << '\n'
              << "verdict:           refused with error " << openErrorNumber(-fd, path) << ": "
              << (kind ? "it is " + *kind + ", not a regular file" : openErrorText(-fd)) << '\n';
    return exitRefused;
  }
  if (fd < 0) {
#if defined(_WIN32)
    errno = ENOENT;  // the file or its folder is missing
#else
    errno = -fd;
#endif
    return trouble(failure("cannot open", path));
  }
  const auto size = fileSizeOf(fd);
  if (!size) return trouble(failure("cannot examine", path));

  const module::Verdict verdict =
      module::judgeModule(readerOfDescriptor(fd), *size, commonSignature, hostAvailableMemory());
  ::close(fd);
  std::cout << "file:              " << path << " (" << *size << " bytes)\n";
  if (verdict.header) printHeader(verdict);
  if (verdict.accepted()) {
    std::cout << "verdict:           accepted\n";
    return 0;
  }
  std::cout << "verdict:           refused with error " << verdict.error << ": " << verdict.reason
            << '\n';
  return exitRefused;
}

// The command and its operands, after the options that come before the
// command ("+": the command's own options are read after it).
int run(int count, char** arguments) {
  if (const auto answered =
          command_line::answerHelpOrVersion(programName, count, arguments, "+hV", help, version)) {
    return *answered;
  }
  if (optind == count) return command_line::usageError(programName, hostWords("no command given"));
  const std::string command = arguments[optind];
  if (command != "pack" && command != "info") {
    return command_line::usageError(programName,
                                    filledIn(hostWords("unknown command '%s'"), {command}));
  }
  // The command's options: --exe-layout for pack; "--" ends them.
  static constexpr std::array<option, 2> packOptions{{
      {"exe-layout", no_argument, nullptr, 'e'},
      {nullptr, 0, nullptr, 0},
  }};
  const int first = optind;
  // The command's messages name it: "zempral-module pack: ...".
  std::string commandName = std::string(programName) + " " + command;
  arguments[first] = commandName.data();
  optind = 0;  // a fresh scan of the command's own arguments
  bool exeLayout = false;
  for (int found; (found = ::getopt_long(count - first, arguments + first, "",
                                         command == "pack" ? packOptions.data() : &packOptions[1],
                                         nullptr)) != -1;) {
    if (found != 'e') return command_line::usageError(programName);
    exeLayout = true;
  }
  const std::vector<std::string> operands(arguments + first + optind, arguments + count);
  return command == "pack" ? pack(exeLayout, operands) : info(operands);
}

}  // namespace

int zempral::programMain(int argc, char** argv) {
  useUsersLanguage();
  auto arguments = command_line::argumentsNamed(programName, argc, argv);
  return run(static_cast<int>(arguments.size()) - 1, arguments.data());
}
