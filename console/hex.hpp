// Bytes as lower-case hexadecimal digits and back, for the text lines of
// the state handed from module to module.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zempral {

// Two lower-case hexadecimal digits for every byte.
[[nodiscard]] std::string hexOf(std::string_view bytes);
// The bytes of `hex`; nullopt for an odd length or a character that is not
// a lower-case hexadecimal digit.
[[nodiscard]] std::optional<std::string> bytesOfHex(std::string_view hex);

}  // namespace zempral
