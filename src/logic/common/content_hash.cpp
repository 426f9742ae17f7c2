/*
 * Decodes UTF-8 piece by piece and feeds the resulting UTF-16 code units to a running hash. Pieces
 * added in turn hash like their joined text, provided no character is split between two of them.
 */
#include "logic/common/content_hash.h"

#include "channel/utf8.h"

namespace ondrel {

void Fnv1aUtf16::add(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t length = channel::utf8SequenceLength(text, i);
    const auto lead = static_cast<unsigned char>(text[i]);
    if (length == 0) {
      // Only this one byte is consumed, so decoding resumes at the next.
      unit(0xDC00u + lead);
      ++i;
      continue;
    }
    // A well-formed sequence: the lead byte's payload, then six bits per continuation byte.
    static constexpr unsigned char kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    std::uint32_t code = lead & kLeadMask[length];
    for (std::size_t k = 1; k < length; ++k) {
      code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
    }
    if (code >= 0x10000) {
      // U+1F600 leaves 0xF600 here and hashes as 0xD83D, then 0xDE00.
      code -= 0x10000;
      unit(0xD800u + (code >> 10));
      unit(0xDC00u + (code & 0x3FFu));
    } else {
      unit(code);
    }
    i += length;
  }
}

std::uint32_t fnv1aUtf16(std::string_view utf8) {
  Fnv1aUtf16 hash;
  hash.add(utf8);
  return hash.value();
}

}  // namespace ondrel
