/*
 * Decodes one character by finding its lead byte in a table and checking each following byte
 * before its six bits join the value. It stops at the first byte that does not fit and reports how
 * many to drop, so a caller can resume there.
 */
#include "console/Utf8.h"

#include <array>

namespace qzx {
namespace {

struct LeadRow {
  unsigned char firstLead;
  unsigned char lastLead;
  std::size_t length;
  unsigned char valueBits;
  // The second byte's range: narrower than 80 to BF where a wider one would allow an
  // overlong form, a surrogate or a value above U+10FFFF.
  unsigned char secondLow;
  unsigned char secondHigh;
};

// Leads 80 to C1 and F5 to FF have no row and end as Broken with length 1.
constexpr std::array kLeads{
    LeadRow{0xC2, 0xDF, 2, 0x1F, 0x80, 0xBF}, LeadRow{0xE0, 0xE0, 3, 0x0F, 0xA0, 0xBF},
    LeadRow{0xE1, 0xEC, 3, 0x0F, 0x80, 0xBF}, LeadRow{0xED, 0xED, 3, 0x0F, 0x80, 0x9F},
    LeadRow{0xEE, 0xEF, 3, 0x0F, 0x80, 0xBF}, LeadRow{0xF0, 0xF0, 4, 0x07, 0x90, 0xBF},
    LeadRow{0xF1, 0xF3, 4, 0x07, 0x80, 0xBF}, LeadRow{0xF4, 0xF4, 4, 0x07, 0x80, 0x8F},
};

unsigned char byteAt(std::string_view bytes, std::size_t index) {
  return static_cast<unsigned char>(bytes[index]);
}

}  // namespace

Utf8Character utf8CharacterAt(std::string_view bytes) {
  const unsigned char lead = byteAt(bytes, 0);
  if (lead < 0x80) return {Utf8Character::Complete, 1, lead};
  for (const LeadRow& row : kLeads) {
    if (lead < row.firstLead || lead > row.lastLead) continue;
    char32_t value = lead & row.valueBits;
    for (std::size_t i = 1; i < row.length; ++i) {
      // Reached only when the bytes before it fit, so a sequence already wrong is Broken, not
      // Incomplete.
      if (i >= bytes.size()) return {Utf8Character::Incomplete, 0, 0};
      const unsigned char next = byteAt(bytes, i);
      const unsigned char low = i == 1 ? row.secondLow : 0x80;
      const unsigned char high = i == 1 ? row.secondHigh : 0xBF;
      // E2 28 gives length 1: only the E2 is dropped, and the 28 can be read as a character
      // itself.
      if (next < low || next > high) return {Utf8Character::Broken, i, 0};
      // E2 82 AC goes from 2 to 0x82 to 0x20AC.
      value = (value << 6) | (next & 0x3F);
    }
    return {Utf8Character::Complete, row.length, value};
  }
  return {Utf8Character::Broken, 1, 0};
}

}  // namespace qzx
