/*
 * Escapes a string byte by byte for printing. printableSequence decides which multi-byte UTF-8
 * sequences are kept whole, and printableText turns every other non-ASCII or control byte into
 * \xNN.
 */
#include "blob/printable_text.h"

#include <cstdint>
#include <cstdio>

namespace {

// The length of the well-formed UTF-8 sequence at `at` that is not a control
// character (C1, U+0080 to U+009F), or 0.
std::size_t printableSequence(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(at);
  std::size_t length = 0;
  std::uint32_t point = 0;
  // Leads C0 and C1 (always overlong) and F5 and above are refused here; the least table catches
  // the other overlong forms, such as E0 80 80, which decodes to 0.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    point = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    point = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    point = lead & 0x07u;
  } else {
    return 0;
  }
  if (at + length > text.size()) {
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0u) != 0x80u) {
      return 0;
    }
    point = point << 6 | (byte(at + i) & 0x3Fu);
  }
  const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  const bool wellFormed =
      point >= least[length] && point <= 0x10FFFF && !(point >= 0xD800 && point <= 0xDFFF);
  // U+0080 to U+009F are C1 controls: C2 85 decodes to 0x85 and comes out as \xC2\x85.
  return wellFormed && !(point >= 0x80 && point <= 0x9F) ? length : 0;
}

}  // namespace

std::string printableText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto c = static_cast<std::uint8_t>(text[at]);
    // The backslash is doubled so that an escape it produces cannot be confused with input text.
    if (c == '\\') {
      out += "\\\\";
      ++at;
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
      ++at;
    } else if (const std::size_t length = c >= 0x80 ? printableSequence(text, at) : 0;
               length != 0) {
      out.append(text.substr(at, length));
      at += length;
    } else {
      char escaped[5];
      (void)std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      out += escaped;
      ++at;
    }
  }
  return out;
}
