// Bytes as lower-case hexadecimal digits and back, for the text lines of
// the state handed from module to module.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zempral {

// Two lower-case hexadecimal digits for every byte.
[[nodiscard]] std::string hexOf(std::string_view bytes);
// Writes the two lower-case hexadecimal digits of `byte` at `at`, which has
// room for them; the place after them.
char* putHexOf(unsigned char byte, char* at) noexcept;
// The byte that the two lower-case hexadecimal digits at `at` stand for;
// nullopt when they are not such digits.
[[nodiscard]] std::optional<unsigned char> byteOfHex(const char* at) noexcept;
// The bytes of `hex`; nullopt for an odd length or a character that is not
// a lower-case hexadecimal digit.
[[nodiscard]] std::optional<std::string> bytesOfHex(std::string_view hex);

}  // namespace zempral
