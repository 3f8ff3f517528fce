#pragma once
// The form a String item is written in, so that the read statements read back exactly that
// String. Between double quotes the string rules keep every byte but a double quote (which
// closes the field), a NUL (dropped) and a Ctrl-Z (the end of the file): that is the form of
// every String without them. A String with a double quote is written as it stands, unquoted,
// where the string rules read that back whole: no comma, CR or LF (which end it or are
// dropped), no NUL or Ctrl-Z, nothing first that reading passes over or takes as an opening
// quote (a blank, a tab, a double quote) and no blank last (dropped). A String that neither
// form reads back has no form.
#include <cstdint>

#include "failure/SharedTypes.h"
#include "recordtext/FieldScan.h"

namespace qzx {

enum class StringForm : std::uint8_t { Quoted, Unquoted, None };

namespace string_form {
inline constexpr Byte kCtrlZ = 0x1A;

// The bytes that keep a String from its quoted form. Only their place in the rules counts.
inline constexpr field_scan::ByteRules kNotInQuotes =
    field_scan::rulesWith({{field_byte::Nul, field_scan::ByteClass::Ignored},
                           {field_byte::Quote, field_scan::ByteClass::Closing},
                           {kCtrlZ, field_scan::ByteClass::Closing}});

// The form of a text that the quoted form does not read back: unquoted, or none.
StringForm otherThanQuoted(Bytes text);
}  // namespace string_form

// Inline, and 16 bytes at a time: the usual String is quoted, and a write item asks for
// every one.
inline bool quotedFormReadsBack(Bytes text) {
  const Byte* const end = text.data() + text.size();
  return field_scan::firstSpecial<string_form::kNotInQuotes>(text.data(), end) == end;
}

inline StringForm stringForm(Bytes text) {
  if (quotedFormReadsBack(text)) [[likely]] {
    return StringForm::Quoted;
  }
  return string_form::otherThanQuoted(text);
}

}  // namespace qzx
