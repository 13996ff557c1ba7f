// SPDX-License-Identifier: MIT
// The module file: a 128-byte module header followed by the module's code
// for this host, the image of a host executable. The header lies either at
// the start of the file (a bare module) or inside a program file in the DOS
// executable layout, where the load image points at it. docs/module-format.md
// describes every byte.
//
// This file reads and judges headers; it does no input or output of its own:
// the bytes come through a reader that the caller supplies.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zempral::module {

inline constexpr std::size_t headerSize = 128;

// The identity values of this launcher's modules; a chain target must match.
inline constexpr std::array<std::uint8_t, 2> signature = {'L', 'M'};
inline constexpr std::uint16_t formatNumber = 1;
inline constexpr std::uint16_t revision = 0x0110;
inline constexpr std::uint8_t revisionLetter = 'A';
inline constexpr std::uint16_t needsCoprocessor = 0x8000;  // option bit 15
// Appended to a module name without an extension.
inline constexpr std::string_view defaultExtension = ".LMD";

// The longest module name the hand-over uses; the rest is cut off.
inline constexpr std::size_t maxNameLength = 255;

// The file name that the hand-over opens for module `name`: the name as
// given, cut to 255 characters; when none of its last four characters,
// searched from the end up to the first backslash or "/", is a ".", the default
// extension is appended.
[[nodiscard]] std::string moduleFileName(std::string_view name);

// The first bytes of a program of this host: a Windows program (its DOS
// header's "MZ"), else an ELF executable.
#if defined(_WIN32)
inline constexpr std::array<std::uint8_t, 2> hostProgramMark = {'M', 'Z'};
inline constexpr std::string_view hostProgramKind = "Windows program";
#else
inline constexpr std::array<std::uint8_t, 4> hostProgramMark = {0x7F, 'E', 'L', 'F'};
inline constexpr std::string_view hostProgramKind = "ELF";
#endif

// Every host this launcher runs on has floating-point hardware.
inline constexpr bool coprocessorPresent = true;

// Offsets in the DOS executable layout.
inline constexpr std::uint16_t exeHeaderSizeField = 8;   // paragraphs of the executable header
inline constexpr std::uint16_t exePointerOffset = 0xBA;  // in the load image: the word W
inline constexpr std::uint16_t exePointerBias = 0x84;    // header at (W - 0x84) x 16

// The fields of a module header. The image offset counts from the first byte
// of the module header.
struct Header {
  std::array<std::uint8_t, 2> signature{};
  std::uint16_t formatNumber = 0;
  std::uint16_t revision = 0;
  std::uint8_t revisionLetter = 0;
  std::uint16_t options = 0;
  std::uint16_t commonSignature = 0;
  std::uint32_t imageOffset = 0;  // offset 20
  std::uint32_t imageLength = 0;  // offset 24

  friend bool operator==(const Header&, const Header&) = default;
};

// The header of a module of this launcher with code of `imageLength` bytes
// directly after the header.
[[nodiscard]] Header launcherHeader(std::uint32_t imageLength);

// The 128 header bytes of `header`; the bytes it leaves free are zero.
[[nodiscard]] std::array<std::uint8_t, headerSize> encodeHeader(const Header& header);
// The fields of 128 header bytes, without judging them.
[[nodiscard]] Header decodeHeader(std::span<const std::uint8_t, headerSize> bytes);

// Reads up to into.size() bytes at `offset`: the number read (fewer at the
// end of the file), or -errno when the read failed.
using ReadAt = std::function<long(std::uint64_t offset, std::span<std::uint8_t> into)>;

// What the hand-over makes of a module file: accepted (error 0), or refused
// with the error number it raises and why.
struct Verdict {
  std::uint16_t error = 0;
  std::string reason;
  std::optional<Header> header;    // the header that was read, if one was
  std::uint64_t headerOffset = 0;  // where it was found
  bool exeLayout = false;          // found through the DOS executable layout

  [[nodiscard]] bool accepted() const noexcept { return error == 0; }
};

// Reads and checks the module header of a chain target: finds the header (bare, or through the DOS
// executable layout with offsets computed in 16 bits) and checks it in the order signature, header
// format number, revision, revision letter, coprocessor option, common block signature against
// `runningCommonSignature`. A read failure gives the error number of its errno.
[[nodiscard]] Verdict readHeader(const ReadAt& read, std::uint16_t runningCommonSignature);

// Whether the module fits: 258 when the code image cannot be held in `availableMemory`
// bytes; 0 when it can.
[[nodiscard]] std::uint16_t checkFits(const Header& header, std::uint64_t availableMemory);

// The file offset of the code image of `verdict`'s header.
[[nodiscard]] std::uint64_t imageStart(const Verdict& verdict);

// The whole verdict of the hand-over on a file of `fileSize` bytes: header,
// identity, memory, whether the file holds all the code it announces (5
// when it ends before), and whether that code begins as a program of this
// host (206 when not). Nothing but the header and the image's first bytes
// is read.
[[nodiscard]] Verdict judgeModule(const ReadAt& read, std::uint64_t fileSize,
                                  std::uint16_t runningCommonSignature,
                                  std::uint64_t availableMemory);

// A reader over bytes in memory, for tests and tools.
[[nodiscard]] ReadAt readerOf(std::string_view bytes);

// The DOS executable layout around a module: an executable header, a small
// DOS program that says the file needs the launcher, the word W at 0xBA of
// the load image, the module header at (W - 0x84) x 16, then the code image.
// Returns the bytes that come before the code image.
[[nodiscard]] std::string exeLayoutPrefix(std::uint32_t imageLength);

}  // namespace zempral::module
