#pragma once
// Collecting one field of record text. The scanner is a pure function of the bytes it takes
// from its source (take gives the next byte or nothing at the end of the file; giveBack
// returns the byte just taken), so the same code reads files and, in tests, plain memory.
//
// Reading is field-oriented: a field ends at its terminator, at a line end (CR, optionally
// followed by LF), or at the end of the file; LF alone is not a line end. What follows the
// field (blanks, a comma, a line end) is consumed so that the next field starts at its
// first byte.
#include <array>
#include <cstddef>
#include <optional>

#include "failure/RaiseError.h"
#include "failure/String.h"

namespace qzx {

enum class FieldRules {
  String,   // a double quote at the start makes the field quoted; terminator: comma
  Numeric,  // double quotes are ordinary bytes; terminators: comma and blank
};

// The collected text of one field. Short fields stay in the fixed area; a longer one is
// joined into a String piece by piece as the area fills, so the field has no length limit
// but the string storage's.
class FieldText {
 public:
  static constexpr std::size_t kAreaSize = 255;

  void append(Byte byte) {
    if (areaLength_ == kAreaSize) spill();
    area_[areaLength_++] = byte;
  }

  // The whole text; a joined field is completed first.
  Bytes bytes() {
    if (joined_.empty()) return {area_.data(), areaLength_};
    spill();
    return joined_.bytes();
  }

 private:
  void spill() {
    joined_ = joined_.joined(Bytes{area_.data(), areaLength_});
    areaLength_ = 0;
  }

  std::array<Byte, kAreaSize> area_;
  std::size_t areaLength_ = 0;
  String joined_;
};

namespace field_byte {
inline constexpr Byte Nul = 0x00;
inline constexpr Byte Lf = 0x0A;
inline constexpr Byte Cr = 0x0D;
inline constexpr Byte Blank = 0x20;
inline constexpr Byte Quote = 0x22;
inline constexpr Byte Comma = 0x2C;
}  // namespace field_byte

// How a field ended, as far as the line structure goes: the next field follows on the same
// line (after a comma, or directly after a closing quote or a blank), on the next line, or
// not at all.
enum class FieldEnd { SameLine, LineEnd, EndOfFile };

template <class Source>
class FieldScanner {
 public:
  FieldScanner(Source& source, FieldRules rules, FieldText& text)
      : source_(source), rules_(rules), text_(text) {}

  FieldEnd scan() {
    using namespace field_byte;
    Byte byte = takeOrPastEnd();
    while (byte == Blank) byte = takeOrPastEnd();
    if (rules_ == FieldRules::String && byte == Quote) return scanQuoted();
    return scanUnquoted(byte);
  }

 private:
  // A field must begin: the end of the file here is error 62.
  Byte takeOrPastEnd() {
    const std::optional<Byte> byte = source_.take();
    if (!byte) raiseError(error::InputPastEndOfFile);
    return *byte;
  }

  FieldEnd scanQuoted() {
    using namespace field_byte;
    text_.append(Quote);  // the opening quote stays: the value rule recognises it
    for (std::optional<Byte> byte = source_.take(); byte && *byte != Quote; byte = source_.take()) {
      if (*byte != Nul) text_.append(*byte);
    }
    return afterField();
  }

  FieldEnd scanUnquoted(Byte first) {
    std::optional<Byte> byte = first;
    while (byte) {
      switch (classify(*byte)) {
        case Step::LineEnd:
          return lineEnd();
        case Step::Continuation:
          byte = continueAfterLineFeeds();
          continue;
        case Step::Ignore:
          break;
        case Step::Terminator:
          if (*byte == field_byte::Comma) return FieldEnd::SameLine;
          return afterField();
        case Step::Append:
          text_.append(*byte);
          break;
      }
      byte = source_.take();
    }
    return FieldEnd::EndOfFile;  // nothing more follows the end of the file
  }

  enum class Step { LineEnd, Continuation, Ignore, Terminator, Append };

  Step classify(Byte byte) const {
    using namespace field_byte;
    if (byte == Cr) return Step::LineEnd;
    if (byte == Lf) return Step::Continuation;
    if (byte == Nul) return Step::Ignore;
    if (byte == Comma || (rules_ == FieldRules::Numeric && byte == Blank)) return Step::Terminator;
    return Step::Append;
  }

  // An LF does not end the field: it is dropped under the string rules and kept under the
  // numeric rules, and so is every LF after it. A CR after them is dropped too (LF CR is a
  // continuation, not a line end). Gives the byte the field goes on with.
  std::optional<Byte> continueAfterLineFeeds() {
    using namespace field_byte;
    std::optional<Byte> byte = Lf;
    while (byte == Lf) {
      if (rules_ == FieldRules::Numeric) text_.append(Lf);
      byte = source_.take();
    }
    if (byte == Cr) byte = source_.take();
    return byte;
  }

  // After a field that did not end at a comma: blanks are skipped, then a comma is
  // consumed, a CR is a line end, and any other byte starts the next field.
  FieldEnd afterField() {
    using namespace field_byte;
    std::optional<Byte> byte = source_.take();
    while (byte == Blank) byte = source_.take();
    if (!byte) return FieldEnd::EndOfFile;
    if (*byte == Comma) return FieldEnd::SameLine;
    if (*byte == Cr) return lineEnd();
    source_.giveBack();
    return FieldEnd::SameLine;
  }

  // The CR has been taken; an LF right after it belongs to the same line end.
  FieldEnd lineEnd() {
    const std::optional<Byte> byte = source_.take();
    if (byte && *byte != field_byte::Lf) source_.giveBack();
    return FieldEnd::LineEnd;
  }

  Source& source_;
  FieldRules rules_;
  FieldText& text_;
};

// Collects the next field of the source into text under the rules.
template <class Source>
FieldEnd scanField(Source& source, FieldRules rules, FieldText& text) {
  return FieldScanner<Source>(source, rules, text).scan();
}

// The value of a String field's collected text: leading blanks, tabs and LFs passed over;
// then, after a double quote, everything up to the next double quote (or the end);
// otherwise the rest without its trailing blanks.
Bytes stringFieldValue(Bytes collected);

}  // namespace qzx
