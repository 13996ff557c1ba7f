// SPDX-License-Identifier: MIT
#include "control/chain/module_header.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "control/host/os_errors.hpp"
#include "zempral/common_block.hpp"
#include "zempral/run_time_error.hpp"

namespace zempral::module {

namespace {

// Reads little-endian: 34 12 gives 0x1234. The caller must make sure that at + 1 lies within the
// span, which does not check it.
std::uint16_t word(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

std::uint32_t longWord(std::span<const std::uint8_t> bytes, std::size_t at) {
  // The upper half is widened before the shift so that a set top bit moves within an unsigned
  // 32-bit value and not into the sign of an int.
  return static_cast<std::uint32_t>(word(bytes, at)) |
         (static_cast<std::uint32_t>(word(bytes, at + 2)) << 16);
}

void putWord(std::span<std::uint8_t> bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<std::uint8_t>(value & 0xFF);
  bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void putLongWord(std::span<std::uint8_t> bytes, std::size_t at, std::uint32_t value) {
  putWord(bytes, at, static_cast<std::uint16_t>(value & 0xFFFF));
  putWord(bytes, at + 2, static_cast<std::uint16_t>(value >> 16));
}

// `digits` is a minimum width: 4 digits turn 0x4C into 0x004C, while a larger value is printed in
// full. Eight digits are the most an unsigned needs here, which the buffer holds with the prefix
// and the closing zero.
std::string hex(unsigned value, int digits) {
  std::array<char, 16> buffer{};
  std::snprintf(buffer.data(), buffer.size(), "0x%0*X", digits, value);
  return buffer.data();
}

// The verdict made here has no header, so imageStart and others that look into the header must not
// be given it.
Verdict refused(std::uint16_t error, std::string reason) {
  Verdict verdict;
  verdict.error = error;
  verdict.reason = std::move(reason);
  return verdict;
}

// Reads exactly into.size() bytes at `offset`. Returns 0, 206 when the file
// ends first, or the error number of a failed read.
std::uint16_t readExactly(const ReadAt& read, std::uint64_t offset, std::span<std::uint8_t> into,
                          std::string& reason) {
  std::size_t done = 0;
  // A reader may deliver less than asked for, so the loop asks again for the rest. With 128 bytes
  // wanted from a file of 100, the second call asks for 28 at offset 100, gets 0 and the result is
  // notAModule.
  while (done < into.size()) {
    const long got = read(offset + done, into.subspan(done));
    if (got < 0) {
      reason = "reading at offset " + std::to_string(offset + done) +
               " failed: " + std::strerror(static_cast<int>(-got));
      return errorNumberForErrno(static_cast<int>(-got));
    }
    if (got == 0) {
      reason = "the file ends before the " + std::to_string(into.size()) + " bytes at offset " +
               std::to_string(offset);
      return errors::notAModule;
    }
    done += static_cast<std::size_t>(got);
  }
  return 0;
}

bool hasSignature(std::span<const std::uint8_t> bytes) {
  return bytes[0] == signature[0] && bytes[1] == signature[1];
}

// The module header through the DOS executable layout, given the first
// bytes of the file: the load image starts after the executable header, the
// word W at 0xBA of it gives the header's place. All offsets in 16 bits.
Verdict findInExe(const ReadAt& read, std::span<std::uint8_t, headerSize> bytes) {
  // The size field counts paragraphs of 16 bytes. The MZ mark is not compared: any file without a
  // signature at offset 0 comes this way, and the signature found through W decides.
  const auto loadImage = static_cast<std::uint16_t>(word(bytes, exeHeaderSizeField) * 16U);
  const auto pointerAt = static_cast<std::uint16_t>(loadImage + exePointerOffset);
  const std::string noSignature =
      "no module signature at offset 0, and in the DOS executable layout ";
  std::string reason;
  std::array<std::uint8_t, 2> pointer{};
  if (const auto error = readExactly(read, pointerAt, pointer, reason); error != 0) {
    return refused(error, noSignature + "the word W: " + reason);
  }
  // Undoes what exeLayoutPrefix writes: W less the bias is 12 paragraphs, or 0xC0, and with the
  // load image at 0x20 the header lies at 0xE0, or 224. A W below the bias wraps around in 16 bits
  // and so points before the load image.
  const auto w = static_cast<unsigned>(word(pointer, 0));
  const auto at = static_cast<std::uint16_t>(
      loadImage + static_cast<std::uint16_t>((w - exePointerBias) * 16U));
  // Overwrites the caller's first 128 bytes with the header found, so that readHeader can decode
  // the same buffer in either layout.
  if (const auto error = readExactly(read, at, bytes, reason); error != 0) {
    return refused(error, noSignature + "the module header: " + reason);
  }
  if (!hasSignature(bytes)) {
    return refused(errors::notAModule, noSignature + "none at offset " + std::to_string(at) +
                                           ", where W = " + hex(w, 4) + " puts the module header");
  }
  Verdict verdict;
  verdict.headerOffset = at;
  verdict.exeLayout = true;
  return verdict;
}

// The identity checks in the order of the header table, then the image
// bounds. Fills in error and reason of `verdict`.
void checkIdentity(Verdict& verdict, std::uint16_t runningCommonSignature) {
  // The first check that fails decides the error, so a module of another revision whose common
  // block also differs is reported as otherRevision. The header must have been decoded before.
  const Header& h = *verdict.header;
  if (h.formatNumber != formatNumber) {
    verdict.error = errors::notAModule;
    verdict.reason = "the header format number is " + std::to_string(h.formatNumber) + ", not 1";
  } else if (h.revision != revision) {
    verdict.error = errors::otherRevision;
    verdict.reason = "the revision is " + hex(h.revision, 4) + ", not " + hex(revision, 4);
  } else if (h.revisionLetter != revisionLetter) {
    verdict.error = errors::otherRevision;
    verdict.reason = "the revision letter is " + hex(h.revisionLetter, 2) + ", not " +
                     hex(revisionLetter, 2) + " (\"A\")";
  } else if ((h.options & needsCoprocessor) != 0 && !coprocessorPresent) {
    verdict.error = errors::needsCoprocessor;
    verdict.reason = "the module needs a numeric coprocessor and none is present";
  } else if (h.commonSignature != runningCommonSignature) {
    verdict.error = errors::commonLayoutDiffers;
    verdict.reason = "the common block signature is " + hex(h.commonSignature, 4) + ", not " +
                     hex(runningCommonSignature, 4);
  } else if (h.imageOffset < headerSize || h.imageLength == 0) {
    // The image offset counts from the start of the header, so a value below 128 would put the
    // image inside the header itself.
    verdict.error = errors::notAModule;
    verdict.reason = "the header announces no code image after the header (offset " +
                     std::to_string(h.imageOffset) + ", " + std::to_string(h.imageLength) +
                     " bytes)";
  }
}

// Whether the code image begins as a program of this host does, so that a
// file of the right size but without a program (a sparse file, say) is
// refused before anything of it is copied.
void checkCodeImage(const ReadAt& read, Verdict& verdict) {
  std::array<std::uint8_t, hostProgramMark.size()> magic{};
  std::string reason;
  // Needs a decoded header; judgeModule calls this last, when the size of the file is known to
  // cover the image.
  const std::uint64_t start = imageStart(verdict);
  if (const auto error = readExactly(read, start, magic, reason); error != 0) {
    verdict.error = error;
    verdict.reason = "the code image: " + reason;
  } else if (!std::equal(magic.begin(), magic.end(), hostProgramMark.begin())) {
    verdict.error = errors::notAModule;
    verdict.reason = "the code image at offset " + std::to_string(start) +
                     " is no program of this host (no " + std::string(hostProgramKind) + " header)";
  }
}

}  // namespace

std::string moduleFileName(std::string_view name) {
  std::string file(name.substr(0, maxNameLength));
  // Only a dot among the last four characters counts as an extension, and a path separator ends
  // the search: QX.LMD stays as it is, while A.LONG and DIR.X\AB get the default one. The name is
  // cut to its maximum before this, so the added extension may take it past that length.
  const std::size_t examined = std::min<std::size_t>(file.size(), 4);
  for (std::size_t i = 1; i <= examined; ++i) {
    const char c = file[file.size() - i];
    if (c == '.') return file;
    if (c == '\\' || c == '/') break;
  }
  return file + std::string(defaultExtension);
}

// Fills in what checkIdentity accepts in a program with the same common block, with the image
// right behind the header. A length of 0 would still be refused there.
Header launcherHeader(std::uint32_t imageLength) {
  Header header;
  header.signature = signature;
  header.formatNumber = formatNumber;
  header.revision = revision;
  header.revisionLetter = revisionLetter;
  header.options = 0;
  header.commonSignature = zempral::commonSignature;
  header.imageOffset = headerSize;
  header.imageLength = imageLength;
  return header;
}

std::array<std::uint8_t, headerSize> encodeHeader(const Header& header) {
  // Bytes that no field covers (7 to 11, 14, 15, 18, 19 and 28 onward) stay zero. decodeHeader
  // does not look at them, so decoding and encoding again would lose anything stored there.
  std::array<std::uint8_t, headerSize> bytes{};
  bytes[0] = header.signature[0];
  bytes[1] = header.signature[1];
  putWord(bytes, 2, header.formatNumber);
  putWord(bytes, 4, header.revision);
  bytes[6] = header.revisionLetter;
  putWord(bytes, 12, header.options);
  putWord(bytes, 16, header.commonSignature);
  putLongWord(bytes, 20, header.imageOffset);
  putLongWord(bytes, 24, header.imageLength);
  return bytes;
}

Header decodeHeader(std::span<const std::uint8_t, headerSize> bytes) {
  // Takes the values as they stand; judging them is left to checkIdentity.
  Header header;
  header.signature = {bytes[0], bytes[1]};
  header.formatNumber = word(bytes, 2);
  header.revision = word(bytes, 4);
  header.revisionLetter = bytes[6];
  header.options = word(bytes, 12);
  header.commonSignature = word(bytes, 16);
  header.imageOffset = longWord(bytes, 20);
  header.imageLength = longWord(bytes, 24);
  return header;
}

Verdict readHeader(const ReadAt& read, std::uint16_t runningCommonSignature) {
  std::array<std::uint8_t, headerSize> bytes{};
  std::string reason;
  // The full 128 bytes are needed at offset 0 even when the header turns out to lie further on.
  if (const auto error = readExactly(read, 0, bytes, reason); error != 0) {
    return refused(error, error == errors::notAModule
                              ? "the file is shorter than a module header of 128 bytes"
                              : reason);
  }
  Verdict verdict;
  if (!hasSignature(bytes)) {
    verdict = findInExe(read, bytes);
    if (!verdict.accepted()) return verdict;
  }
  // The header is stored before it is checked, so a verdict refused for its identity still tells
  // what the module announced.
  verdict.header = decodeHeader(bytes);
  checkIdentity(verdict, runningCommonSignature);
  return verdict;
}

std::uint16_t checkFits(const Header& header, std::uint64_t availableMemory) {
  // An image exactly as large as the memory available still fits.
  return header.imageLength > availableMemory ? errors::moduleTooBig : 0;
}

std::uint64_t imageStart(const Verdict& verdict) {
  // The offset in the header is relative to the header: for the layout of exeLayoutPrefix this
  // gives 224 + 128 = 352.
  return verdict.headerOffset + verdict.header->imageOffset;
}

Verdict judgeModule(const ReadAt& read, std::uint64_t fileSize,
                    std::uint16_t runningCommonSignature, std::uint64_t availableMemory) {
  // The checks run from the header to the memory, the file size and finally the image, so nothing
  // is read from the image until its bounds are known to lie within the file.
  Verdict verdict = readHeader(read, runningCommonSignature);
  if (!verdict.accepted()) return verdict;
  const Header& h = *verdict.header;
  if (checkFits(h, availableMemory) != 0) {
    verdict.error = errors::moduleTooBig;
    verdict.reason = "the code image of " + std::to_string(h.imageLength) +
                     " bytes does not fit in the " + std::to_string(availableMemory) +
                     " bytes of memory available";
    return verdict;
  }
  // Bytes after the image are allowed. With an image of 1000 bytes starting at 352 the end is
  // 1352: a file of 1351 bytes is refused, one of 1352 or more goes on.
  const std::uint64_t end = imageStart(verdict) + h.imageLength;
  if (fileSize < end) {
    verdict.error = errors::illegalCall;
    verdict.reason = "the file ends after " + std::to_string(fileSize) +
                     " bytes, before the end of its code image at " + std::to_string(end);
    return verdict;
  }
  checkCodeImage(read, verdict);
  return verdict;
}

ReadAt readerOf(std::string_view bytes) {
  // Captures the view and not the bytes, so the caller must keep them alive for as long as the
  // reader is used.
  return [bytes](std::uint64_t offset, std::span<std::uint8_t> into) -> long {
    // Comparing before the narrowing cast keeps a huge offset from being cut to a small one. The 0
    // is what readExactly takes for the end of the file.
    if (offset >= bytes.size()) return 0;
    const auto at = static_cast<std::size_t>(offset);
    const std::size_t n = std::min(into.size(), bytes.size() - at);
    std::memcpy(into.data(), bytes.data() + at, n);
    return static_cast<long>(n);
  };
}

// The result is 352 bytes long and the code image has to follow it directly, because the header at
// 224 announces it 128 bytes further on. `imageLength` goes into that header alone, not into the
// DOS sizes.
std::string exeLayoutPrefix(std::uint32_t imageLength) {
  // The executable header takes two paragraphs; the load image holds the DOS
  // program, the word W and the module header, and ends with the header, so
  // that DOS loads no more than that and the code image follows as data.
  constexpr std::uint16_t exeHeaderBytes = 0x20;
  // Has to be a multiple of 16, as W counts in paragraphs, and has to lie beyond the word W at
  // 0xBA.
  constexpr std::uint16_t headerInImage = 0xC0;
  constexpr std::uint16_t loadImageBytes = headerInImage + headerSize;
  constexpr std::uint16_t fileBytes = exeHeaderBytes + loadImageBytes;
  std::string out(fileBytes, '\0');
  // Writes straight into the string's own buffer, so `out` must not grow from here on.
  auto bytes = std::span(reinterpret_cast<std::uint8_t*>(out.data()), out.size());

  bytes[0] = 'M';
  bytes[1] = 'Z';
  // With 352 bytes in all, the last page holds 352 and the page count is (352 + 511) / 512 = 1.
  putWord(bytes, 2, fileBytes % 512);          // bytes in the last page
  putWord(bytes, 4, (fileBytes + 511) / 512);  // pages
  putWord(bytes, 8, exeHeaderBytes / 16);      // header size in paragraphs
  putWord(bytes, 0x0A, 0x10);                  // minimum extra paragraphs: the stack
  putWord(bytes, 0x0C, 0xFFFF);                // maximum extra paragraphs
  // The load image of 320 bytes makes this 20 paragraphs. The stack pointer of 0x100 then uses
  // exactly the 0x10 extra paragraphs asked for above.
  putWord(bytes, 0x0E, loadImageBytes / 16);   // stack segment, after the load image
  putWord(bytes, 0x10, 0x100);                 // stack pointer
  putWord(bytes, 0x18, 0x1C);                  // relocation table offset (none)

  // push cs; pop ds; mov dx,msg; mov ah,9; int 21h; mov ax,4C00h; int 21h
  constexpr std::array<std::uint8_t, 14> program = {0x0E, 0x1F, 0xBA, 0x0E, 0x00, 0xB4, 0x09,
                                                    0xCD, 0x21, 0xB8, 0x00, 0x4C, 0xCD, 0x21};
  // Starts right behind the 14 bytes of program, which is the offset 0x0E that the program loads
  // into dx; a change to the program's length must change that operand too. The dollar sign ends
  // the text for DOS function 9.
  constexpr std::string_view message = "Dieses Modul l\x84uft nur unter ZEMPRAL.\r\n$";
  auto image = bytes.subspan(exeHeaderBytes);
  std::copy(program.begin(), program.end(), image.begin());
  std::copy(message.begin(), message.end(), image.begin() + program.size());
  // Stored with the bias that findInExe takes off again; the two must stay in step.
  putWord(image, exePointerOffset, headerInImage / 16 + exePointerBias);
  const auto header = encodeHeader(launcherHeader(imageLength));
  std::copy(header.begin(), header.end(), image.begin() + headerInImage);
  return out;
}

}  // namespace zempral::module
