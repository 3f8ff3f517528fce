#pragma once
// Collecting one field of record text. The scanner is a pure function of the bytes it takes
// from its source, so the same code reads files and, in tests, plain memory. The source
// hands out its bytes a block at a time:
//   Bytes unread()            the bytes not yet taken from the current block (may be none);
//   void consume(size_t n)    the first n of them are taken;
//   bool refill()             asked only when unread() is empty: the next block, false at
//                             the end of the file (the end is sticky).
// Blocks may be of any size, so a field, a CR LF or a run of blanks may be cut anywhere.
// The scanner walks its own pointer over the unread bytes and tells the source how far it
// went once, when it needs a new block or when the field is done; a byte it only looked at
// stays unread and starts the next field.
//
// Reading is field-oriented: a field ends at its terminator, at a line end (CR, optionally
// followed by LF), or at the end of the file; LF alone is not a line end. What follows the
// field (blanks, a comma, a line end) is consumed so that the next field starts at its
// first byte.
#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "failure/RaiseError.h"
#include "failure/ShortCopy.h"
#include "failure/String.h"

namespace qzx {

enum class FieldRules {
  String,   // a double quote at the start makes the field quoted; terminator: comma
  Numeric,  // double quotes are ordinary bytes; terminators: comma and blank
};

// The collected text of one field. Short fields stay in the fixed area; a longer one is
// joined into a String piece by piece as the area fills, so the field has no length limit
// but the string storage's. A field that comes as one run of a block's bytes, no longer
// than the area, is not copied at all: the text stands where the run stands, until the
// scanner moves on to the source's next block (settle) or another piece comes.
class FieldText {
 public:
  static constexpr std::size_t kAreaSize = 255;

  void append(Byte byte) {
    settle();
    if (areaLength_ == kAreaSize) spill();
    area_[areaLength_++] = byte;
  }

  // A run of bytes, joined exactly as they would be one by one: the area is joined into
  // the String only when it is full and another byte comes.
  void append(Bytes run) {
    if (run.size() <= kAreaSize && areaLength_ == 0 && borrowed_.empty() && joined_.empty()) {
      borrowed_ = run;
      return;
    }
    settle();
    appendToArea(run);
  }

  // A run that fits in the area behind what it holds, in a text that has nothing borrowed
  // and nothing joined: copied at once.
  void appendWithinArea(Bytes run) {
    assert(borrowed_.empty() && joined_.empty() && run.size() <= kAreaSize - areaLength_ &&
           "only within the area");
    copyBytes(area_.data() + areaLength_, run);
    areaLength_ += run.size();
  }

  // The bytes a borrowed run stands in are about to be reused: the run moves into the area,
  // where it fits.
  void settle() {
    if (!borrowed_.empty()) appendToArea(std::exchange(borrowed_, {}));
  }

  // The text is that of a quoted field, which starts with its opening quote and holds no
  // other (the next quote closed the field).
  void markQuoted() { quoted_ = true; }
  bool quoted() const { return quoted_; }

  // The whole text; a joined field is completed first. Good until the next append or
  // settle.
  Bytes bytes() {
    if (!borrowed_.empty()) return borrowed_;
    if (joined_.empty()) return {area_.data(), areaLength_};
    spill();
    return joined_.bytes();
  }

 private:
  void appendToArea(Bytes run) {
    while (!run.empty()) {
      if (areaLength_ == kAreaSize) spill();
      const std::size_t count = std::min(run.size(), kAreaSize - areaLength_);
      std::copy_n(run.data(), count, area_.data() + areaLength_);
      areaLength_ += count;
      run = run.subspan(count);
    }
  }

  void spill() {
    joined_ = joined_.joined(Bytes{area_.data(), areaLength_});
    areaLength_ = 0;
  }

  Bytes borrowed_;
  bool quoted_ = false;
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

// How a field ended, as far as the line structure goes: at a comma, the next field on the
// same line; at a line end; at the end of the file; or with no comma before the next field,
// whose first byte was left for it (a closing quote or a blank followed by another byte, as
// an LF line end follows a quoted field).
enum class FieldEnd { SameLine, LineEnd, EndOfFile, Unseparated };

namespace field_scan {

// What a byte does inside a field. Ordinary bytes are collected in runs; every other class
// ends the run.
enum class ByteClass : std::uint8_t { Ordinary, Ignored, LineEnd, LineFeed, Terminator, Closing };

// A rule set: the class of every byte, and its few special bytes each repeated in every
// byte of a word, so that a run of ordinary bytes can be passed eight bytes at a time.
struct ByteRules {
  static constexpr std::size_t kMaxSpecial = 5;
  std::array<ByteClass, 256> classes{};
  std::array<Byte, kMaxSpecial> special{};
  std::array<std::uint64_t, kMaxSpecial> specialInEveryByte{};
  std::size_t specialCount = 0;
};

struct SpecialByte {
  Byte byte;
  ByteClass role;
};

template <std::size_t N>
constexpr ByteRules rulesWith(const SpecialByte (&special)[N]) {
  static_assert(N <= ByteRules::kMaxSpecial);
  ByteRules rules;
  rules.classes.fill(ByteClass::Ordinary);
  for (const SpecialByte& s : special) {
    rules.classes[s.byte] = s.role;
    rules.special[rules.specialCount] = s.byte;
    rules.specialInEveryByte[rules.specialCount++] = s.byte * 0x0101010101010101u;
  }
  return rules;
}

using namespace field_byte;

// An unquoted field under the string rules: only the comma terminates it.
inline constexpr ByteRules kUnquotedString = rulesWith({{Nul, ByteClass::Ignored},
                                                        {Lf, ByteClass::LineFeed},
                                                        {Cr, ByteClass::LineEnd},
                                                        {Comma, ByteClass::Terminator}});

// An unquoted field under the numeric rules: the blank terminates it too.
inline constexpr ByteRules kUnquotedNumeric = rulesWith({{Nul, ByteClass::Ignored},
                                                         {Lf, ByteClass::LineFeed},
                                                         {Cr, ByteClass::LineEnd},
                                                         {Blank, ByteClass::Terminator},
                                                         {Comma, ByteClass::Terminator}});

// Inside double quotes everything is collected but NUL, up to the closing quote.
inline constexpr ByteRules kQuoted =
    rulesWith({{Nul, ByteClass::Ignored}, {Quote, ByteClass::Closing}});

// The high bit of every byte of word that is zero, and of no other byte.
constexpr std::uint64_t zeroBytes(std::uint64_t word) {
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Fu;
  return ~(((word & kLow7) + kLow7) | word | kLow7);
}

// How many bytes, in memory order, come before the first byte marked in marks.
// Domain: marks is not zero.
inline std::size_t bytesBeforeFirstMark(std::uint64_t marks) {
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<std::size_t>(std::countr_zero(marks)) / 8;
  } else {
    return static_cast<std::size_t>(std::countl_zero(marks)) / 8;
  }
}

#if defined(__SSE2__)
// The first special byte of the rules among the 16 at `from`, or nothing: a mark bit per
// byte, in memory order. Domain: 16 bytes are readable at from.
template <const ByteRules& rules>
inline unsigned specialMarksOf16(const Byte* from) {
  const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
  __m128i marks = _mm_setzero_si128();
  for (std::size_t k = 0; k < rules.specialCount; ++k) {
    marks = _mm_or_si128(marks,
                         _mm_cmpeq_epi8(chunk, _mm_set1_epi8(static_cast<char>(rules.special[k]))));
  }
  return static_cast<unsigned>(_mm_movemask_epi8(marks));
}
#endif

// The same by the rules' table, for a processor that does not compare 16 bytes at once.
template <const ByteRules& rules>
inline unsigned specialMarksOf16ByTable(const Byte* from) {
  unsigned marks = 0;
  for (unsigned k = 0; k < 16; ++k) {
    if (rules.classes[from[k]] != ByteClass::Ordinary) marks |= 1u << k;
  }
  return marks;
}

// The quotes and NUL bytes among the 16 at `from`: a mark bit per byte, in memory order.
// Domain: 16 bytes are readable at from.
inline unsigned quotedMarksOf16(const Byte* from) {
#if defined(__SSE2__)
  return specialMarksOf16<kQuoted>(from);
#else
  return specialMarksOf16ByTable<kQuoted>(from);
#endif
}

// The first byte from `from` on, before `end`, that the rules do not count as ordinary, or
// `end`: 16 bytes at a time where the processor compares them at once, then whole words
// while no special byte is in them, then byte by byte by the table. One copy per rule set,
// so that its special bytes are constants of the loop. Nothing at or beyond `end` is read.
// Always inline: the usual field finds its end with it, often within the first 16 bytes.
template <const ByteRules& rules>
[[gnu::always_inline]] inline const Byte* firstSpecial(const Byte* from, const Byte* end) {
#if defined(__SSE2__)
  constexpr std::ptrdiff_t kChunk = 16;
  for (; end - from >= kChunk; from += kChunk) {
    if (const unsigned marks = specialMarksOf16<rules>(from); marks != 0) {
      return from + std::countr_zero(marks);
    }
  }
#endif
  constexpr std::ptrdiff_t kWord = sizeof(std::uint64_t);
  for (; end - from >= kWord; from += kWord) {
    std::uint64_t word = 0;
    std::memcpy(&word, from, sizeof word);
    std::uint64_t marks = 0;
    for (std::size_t k = 0; k < rules.specialCount; ++k) {
      marks |= zeroBytes(word ^ rules.specialInEveryByte[k]);
    }
    if (marks != 0) return from + bytesBeforeFirstMark(marks);
  }
  while (from != end && rules.classes[*from] == ByteClass::Ordinary) ++from;
  return from;
}

// Past the comma or the CR LF that ends the usual field right at `next`, with how the field
// ended; nothing where another byte stands there, or where the ending is not whole before
// `end`.
inline const Byte* afterUsualEnd(const Byte* next, const Byte* end, FieldEnd& fieldEnd) {
  if (next == end) return nullptr;
  if (*next == Comma) {
    fieldEnd = FieldEnd::SameLine;
    return next + 1;
  }
  if (*next == Cr && end - next >= 2 && next[1] == Lf) {
    fieldEnd = FieldEnd::LineEnd;
    return next + 2;
  }
  return nullptr;
}

// The usual field, taken at once: it starts right at the source's next byte, lies whole in
// the current block with nothing in it to drop or to pass over (no NUL, LF or blank), its
// text fits the fixed area (so no String is built, and nothing can fail), and its closing
// quote, if it has one, stands right before the comma or the CR LF that ends it. It gives
// what the scanner below gives for it; anything else is left to the scanner, from the same
// byte, and nothing is consumed.
template <class Source>
bool scannedWithinBlock(Source& source, FieldRules rules, FieldText& text, FieldEnd& fieldEnd) {
  const Bytes unread = source.unread();
  const Byte* const start = unread.data();
  const Byte* const end = start + unread.size();
  if (start == end || *start == Blank) return false;
  const bool quoted = rules == FieldRules::String && *start == Quote;
  const Byte* textEnd = nullptr;
  if (quoted) {
    textEnd = firstSpecial<kQuoted>(start + 1, end);
    if (textEnd == end || *textEnd != Quote) return false;
  } else {
    textEnd = rules == FieldRules::String ? firstSpecial<kUnquotedString>(start, end)
                                          : firstSpecial<kUnquotedNumeric>(start, end);
  }
  if (textEnd - start > static_cast<std::ptrdiff_t>(FieldText::kAreaSize)) return false;
  const Byte* const after = afterUsualEnd(quoted ? textEnd + 1 : textEnd, end, fieldEnd);
  if (after == nullptr) return false;
  if (quoted) text.markQuoted();
  text.append(Bytes{start, static_cast<std::size_t>(textEnd - start)});
  source.consume(static_cast<std::size_t>(after - start));
  return true;
}

// A String field in its usual form, as every program entry holds it: `"text",` or `"text"`
// CR LF, the opening quote right at the source's next byte, the whole field in the current
// block, no NUL in the text, and the text with its opening quote no longer than the area.
// Its value is the text between the quotes, as the scanner and the value rule give it.
struct QuotedField {
  Bytes value;  // in the source's block, good until the source moves on to the next one
  FieldEnd end = FieldEnd::SameLine;
};

// The closing quote of a quoted field's text from `text` on, where it lies before `end`
// with no NUL before it and the text with its opening quote fits the area; else nothing.
// Most texts end within their first 16 bytes, which need no further test.
inline const Byte* closingQuoteWithinArea(const Byte* text, const Byte* end) {
  const Byte* from = text;
#if defined(__SSE2__)
  constexpr std::ptrdiff_t kChunk = 16;
  if (end - text >= kChunk) {
    if (const unsigned marks = specialMarksOf16<kQuoted>(text); marks != 0) {
      const Byte* const close = text + std::countr_zero(marks);
      return *close == Quote ? close : nullptr;
    }
    from = text + kChunk;
  }
#endif
  const Byte* const close = firstSpecial<kQuoted>(from, end);
  if (close == end || *close != Quote) return nullptr;
  if (close - text >= static_cast<std::ptrdiff_t>(FieldText::kAreaSize)) return nullptr;
  return close;
}

// The source's refill, made inline where the source has such a one (a file's block: see
// ReadCursor::refillInline), for a reader that waits for the block in the same function.
template <class Source>
[[gnu::always_inline]] inline bool refilledInline(Source& source) {
  if constexpr (requires { source.refillInline(); }) {
    return source.refillInline();
  } else {
    return source.refill();
  }
}

// The bytes a source lets a reader load behind its unread ones, never taking them as data:
// Source::kLoadPadding where it has some (a file's block buffer), else none.
template <class Source>
constexpr std::size_t loadPaddingOf() {
  if constexpr (requires { Source::kLoadPadding; }) {
    return Source::kLoadPadding;
  } else {
    return 0;
  }
}

// The rest of the padded search below from the chunk at `from` on, where the text's chunks before
// it hold neither a quote nor a NUL.
inline const Byte* closingQuoteInChunksFrom(const Byte* text, const Byte* from, const Byte* end) {
  constexpr std::ptrdiff_t kChunk = 16;
  constexpr auto kArea = static_cast<std::ptrdiff_t>(FieldText::kAreaSize);
  for (;; from += kChunk) {
    // This chunk starts past the bytes handed out, or past the area.
    if (from >= end || from - text >= kArea) return nullptr;
    if (const unsigned marks = quotedMarksOf16(from); marks != 0) {
      const Byte* const close = from + std::countr_zero(marks);
      if (close >= end || *close != Quote) return nullptr;
      return close - text < kArea ? close : nullptr;
    }
  }
}

#if defined(__SSE2__)
// The same as closingQuoteWithinArea, where 16 bytes may be loaded from any byte up to `end`:
// whole chunks only, with no count of the bytes left to test first, and a mark at or past
// `end` (a byte of the padding, or one not handed out) taken for none.
// Most texts end within their first 16 bytes, well within the area.
inline const Byte* closingQuoteWithinPaddedArea(const Byte* text, const Byte* end) {
  if (const unsigned marks = specialMarksOf16<kQuoted>(text); marks != 0) {
    const Byte* const close = text + std::countr_zero(marks);
    return close < end && *close == Quote ? close : nullptr;
  }
  return closingQuoteInChunksFrom(text, text + 16, end);
}
#else
inline const Byte* closingQuoteWithinPaddedArea(const Byte* text, const Byte* end) {
  return closingQuoteWithinArea(text, end);
}
#endif

// Whether the bytes from `from` to `end` hold neither a quote nor a NUL: in whole chunks where
// the source has padding behind its bytes, the marks of the last chunk past `end` dropped;
// else by the portable search.
template <class Source>
bool holdsNoQuotedMark(const Byte* from, const Byte* end) {
  if constexpr (loadPaddingOf<Source>() >= 16) {
    constexpr std::ptrdiff_t kChunk = 16;
    for (; from < end; from += kChunk) {
      unsigned marks = quotedMarksOf16(from);
      if (const std::ptrdiff_t left = end - from; left < kChunk) marks &= (1u << left) - 1;
      if (marks != 0) return false;
    }
    return true;
  } else {
    return firstSpecial<kQuoted>(from, end) == end;
  }
}

// The search of the two above that the source allows.
template <class Source>
const Byte* closingQuoteWithinArea(const Byte* text, const Byte* end) {
  if constexpr (loadPaddingOf<Source>() >= 16) {
    return closingQuoteWithinPaddedArea(text, end);
  } else {
    return closingQuoteWithinArea(text, end);
  }
}

// Takes the usual quoted String field straight from the block, without collecting it: the
// field is consumed with what ends it. Anything else is left to the scanner, from the same
// byte, and nothing is consumed.
template <class Source>
bool takenQuotedWithinBlock(Source& source, QuotedField& field) {
  const Bytes unread = source.unread();
  const Byte* const start = unread.data();
  const Byte* const end = start + unread.size();
  if (start == end || *start != Quote) return false;
  const Byte* const close = closingQuoteWithinArea<Source>(start + 1, end);
  if (close == nullptr) return false;
  const Byte* const after = afterUsualEnd(close + 1, end, field.end);
  if (after == nullptr) return false;
  field.value = Bytes{start + 1, static_cast<std::size_t>(close - start - 1)};
  source.consume(static_cast<std::size_t>(after - start));
  return true;
}

// Past the comma or the CR LF that ends the usual field right after its closing quote at
// `close`, with how the field ended, where all of it lies before `end`; else nothing. The
// bytes after the quote are looked at as they stand, before they are known to be valid.
// Domain: two bytes may be loaded behind `close`.
inline const Byte* afterUsualEndWithin(const Byte* close, const Byte* end, FieldEnd& fieldEnd) {
  const Byte* after = nullptr;
  if (close[1] == Comma) {
    fieldEnd = FieldEnd::SameLine;
    after = close + 2;
  } else if (close[1] == Cr && close[2] == Lf) {
    fieldEnd = FieldEnd::LineEnd;
    after = close + 3;
  } else {
    return nullptr;
  }
  return after <= end ? after : nullptr;
}

// What the usual field's look at its first chunk found.
enum class FirstChunk : std::uint8_t {
  Taken,        // the usual field, its text within the chunk
  NoMarkInIt,   // neither the closing quote nor a NUL in it: the usual field may go on
  NotTheUsual,  // no usual field whole in the block (takenQuotedWithinBlock takes none)
};

// The usual field at its shortest, as most program entries hold it: taken as
// takenQuotedWithinBlock takes it, where its text is shorter than a chunk (16 bytes), so that
// its closing quote lies in the chunk after the opening one. For a source that lets 32 bytes
// be loaded behind its unread ones (a file's block), so that nothing is counted before the
// bytes are looked at: the opening quote, the closing quote and what ends the field are found
// in the bytes as they stand, valid or not, and then taken only if all of them lie within the
// unread bytes. Only where the chunk holds no mark may the usual field still be one with a
// longer text (takenQuotedPastItsFirstChunk). Nothing is consumed but a field taken. From the
// value's start a whole chunk may be loaded (kChunkCopy), its own bytes and what follows them.
template <class Source>
[[gnu::always_inline]] inline FirstChunk takenShortQuotedWithinBlock(Source& source,
                                                                     QuotedField& field) {
  static_assert(loadPaddingOf<Source>() >= 32, "the field's bytes are looked at past the end");
  const Bytes unread = source.unread();
  const Byte* const start = unread.data();
  const Byte* const end = start + unread.size();
  if (*start != Quote) return FirstChunk::NotTheUsual;
  // The empty text (a line's last field mostly is one) is told by a branch, so that the next
  // field's start does not wait for the search.
  std::size_t length = 0;
  if (start[1] != Quote) {
    const unsigned marks = quotedMarksOf16(start + 1);
    if (marks == 0) return FirstChunk::NoMarkInIt;
    length = static_cast<std::size_t>(std::countr_zero(marks));
    if (start[1 + length] != Quote) return FirstChunk::NotTheUsual;
  }
  const Byte* const close = start + 1 + length;
  const Byte* const after = afterUsualEndWithin(close, end, field.end);
  if (after == nullptr) return FirstChunk::NotTheUsual;
  field.value = Bytes{start + 1, length};
  source.consume(static_cast<std::size_t>(after - start));
  return FirstChunk::Taken;
}

// The rest of takenQuotedWithinBlock where takenShortQuotedWithinBlock found no mark in the
// first chunk: the source's next byte (valid or not) is a quote, and the 16 bytes after it hold
// neither a quote nor a NUL. Most such texts end in the second chunk: taken there the same
// way as the shortest ones, the field's length first checked against the unread bytes so that
// every load stays within the padding.
template <class Source>
bool takenQuotedPastItsFirstChunk(Source& source, QuotedField& field) {
  static_assert(loadPaddingOf<Source>() >= 32, "the field's bytes are looked at past the end");
  constexpr std::ptrdiff_t kChunk = 16;
  // The quotes, a chunk of text and a comma.
  constexpr std::ptrdiff_t kShortestField = kChunk + 3;
  const Bytes unread = source.unread();
  const Byte* const start = unread.data();
  const Byte* const end = start + unread.size();
  if (end - start < kShortestField) return false;
  const Byte* close = nullptr;
  if (const unsigned marks = quotedMarksOf16(start + 1 + kChunk); marks != 0) {
    close = start + 1 + kChunk + std::countr_zero(marks);
    if (*close != Quote) return false;
  } else {
    close = closingQuoteInChunksFrom(start + 1, start + 1 + 2 * kChunk, end);
    if (close == nullptr) return false;
  }
  const Byte* const after = afterUsualEndWithin(close, end, field.end);
  if (after == nullptr) return false;
  field.value = Bytes{start + 1, static_cast<std::size_t>(close - start - 1)};
  source.consume(static_cast<std::size_t>(after - start));
  return true;
}

template <class Source>
class FieldScanner {
 public:
  FieldScanner(Source& source, FieldRules rules, FieldText& text)
      : source_(source), rules_(rules), text_(text) {
    load();
  }
  FieldScanner(const FieldScanner&) = delete;
  FieldScanner& operator=(const FieldScanner&) = delete;
  // Whatever way the scan ends, an error included, the source learns how far it went.
  ~FieldScanner() { source_.consume(static_cast<std::size_t>(at_ - start_)); }

  FieldEnd scan() {
    // A field must begin: the end of the file here, or after blanks, is error 62.
    if (!skipBlanks()) raiseError(error::InputPastEndOfFile);
    if (rules_ == FieldRules::String && *at_ == Quote) return scanQuoted();
    if (rules_ == FieldRules::String) return scanUnquoted<kUnquotedString>();
    return scanUnquoted<kUnquotedNumeric>();
  }

  // Goes on with a quoted field that a block's end cut: the text holds its opening quote and
  // every byte of it the earlier blocks had, and the source has just been refilled, with the
  // answer nextBlock. The scan goes on exactly as if it had read those bytes itself.
  FieldEnd scanQuotedRest(bool nextBlock) {
    assert(text_.quoted() && "only a quoted field's rest");
    return nextBlock ? quotedFrom(at_) : afterField();
  }

  // Goes on after the closing quote of a quoted field that the text holds whole (opening
  // quote and text), where the source has just been refilled and its next block begins with
  // what follows the quote.
  FieldEnd scanAfterClosingQuote() {
    assert(text_.quoted() && "only after a quoted field's text");
    return afterField();
  }

  // Goes on with an unquoted numeric field that a block's end cut: the text holds every byte
  // of it the earlier block had, all of them ordinary ones (no blank before them), and the
  // source has just been refilled, with the answer nextBlock. The scan goes on exactly as if
  // it had collected those bytes itself.
  FieldEnd scanNumericRest(bool nextBlock) {
    assert(rules_ == FieldRules::Numeric && !text_.quoted() && "only a numeric field's rest");
    return nextBlock ? scanUnquoted<kUnquotedNumeric>() : FieldEnd::EndOfFile;
  }

 private:
  void load() {
    const Bytes unread = source_.unread();
    start_ = at_ = unread.data();
    end_ = unread.data() + unread.size();
  }

  // True when a byte is at hand; the next block is asked for only when the current one is
  // used up.
  bool available() {
    while (at_ == end_) {
      source_.consume(static_cast<std::size_t>(at_ - start_));
      start_ = at_;
      text_.settle();
      if (!source_.refill()) return false;
      load();
    }
    return true;
  }

  bool skipBlanks() {
    while (available()) {
      while (at_ != end_ && *at_ == Blank) ++at_;
      if (at_ != end_) return true;
    }
    return false;
  }

  // Takes the run of ordinary bytes at the pointer, within the current block. The run
  // collected starts at runStart, at or before the pointer.
  template <const ByteRules& rules>
  void collectRun(const Byte* runStart) {
    at_ = firstSpecial<rules>(at_, end_);
    appendRun(runStart);
  }

  void appendRun(const Byte* runStart) {
    text_.append(Bytes{runStart, static_cast<std::size_t>(at_ - runStart)});
  }

  // NUL bytes come in long runs where a file is damaged (a whole disk's worth of them is
  // read twice before the list is refused): passed over eight words at a time while every
  // byte is NUL, then a word at a time, then byte by byte.
  void skipNulBytes() {
    constexpr std::size_t kWord = sizeof(std::uint64_t);
    constexpr std::ptrdiff_t kEightWords = 8 * kWord;
    while (end_ - at_ >= kEightWords) {
      std::uint64_t any = 0;
      for (std::size_t k = 0; k < 8; ++k) any |= wordAt(at_ + k * kWord);
      if (any != 0) break;
      at_ += kEightWords;
    }
    while (end_ - at_ >= static_cast<std::ptrdiff_t>(kWord) && wordAt(at_) == 0) at_ += kWord;
    while (at_ != end_ && *at_ == Nul) ++at_;
  }

  static std::uint64_t wordAt(const Byte* at) {
    std::uint64_t word = 0;
    std::memcpy(&word, at, sizeof word);
    return word;
  }

  // The pointer is at the opening quote. It stays in the text, where the value rule
  // recognises it, as the first byte of the first run.
  FieldEnd scanQuoted() {
    text_.markQuoted();
    return quotedFrom(at_++);
  }

  // Inside the quotes, the run collected starting at runStart.
  FieldEnd quotedFrom(const Byte* runStart) {
    for (;;) {
      collectRun<kQuoted>(runStart);
      if (at_ != end_) {
        if (*at_++ == Quote) return afterField();
        // a NUL: dropped
      } else if (!available()) {
        return afterField();  // the end of the file closes the field
      }
      runStart = at_;
    }
  }

  template <const ByteRules& rules>
  FieldEnd scanUnquoted() {
    while (available()) {
      collectRun<rules>(at_);
      if (at_ == end_) continue;
      const Byte byte = *at_++;
      switch (rules.classes[byte]) {
        case ByteClass::LineEnd: return lineEnd();
        case ByteClass::LineFeed: continueAfterLineFeeds(); break;
        case ByteClass::Terminator:
          if (byte == Comma) return FieldEnd::SameLine;
          return afterField();
        case ByteClass::Ignored: skipNulBytes(); break;
        case ByteClass::Ordinary:
        case ByteClass::Closing: break;
      }
    }
    return FieldEnd::EndOfFile;  // nothing more follows the end of the file
  }

  // The first LF has been taken. An LF does not end the field: it is dropped under the
  // string rules and kept under the numeric rules, and so is every LF after it. A CR after
  // them is dropped too (LF CR is a continuation, not a line end).
  void continueAfterLineFeeds() {
    const bool keep = rules_ == FieldRules::Numeric;
    if (keep) text_.append(Lf);
    while (available() && *at_ == Lf) {
      ++at_;
      if (keep) text_.append(Lf);
    }
    if (available() && *at_ == Cr) ++at_;
  }

  // After a field that did not end at a comma: blanks are skipped, then a comma is
  // consumed, a CR is a line end, and any other byte is left to start the next field.
  FieldEnd afterField() {
    if (!skipBlanks()) return FieldEnd::EndOfFile;
    if (*at_ == Comma) {
      ++at_;
      return FieldEnd::SameLine;
    }
    if (*at_ == Cr) {
      ++at_;
      return lineEnd();
    }
    return FieldEnd::Unseparated;
  }

  // The CR has been taken; an LF right after it belongs to the same line end.
  FieldEnd lineEnd() {
    if (available() && *at_ == Lf) ++at_;
    return FieldEnd::LineEnd;
  }

  Source& source_;
  FieldRules rules_;
  FieldText& text_;
  const Byte* start_ = nullptr;  // the first byte of the block not yet consumed
  const Byte* at_ = nullptr;
  const Byte* end_ = nullptr;
};

// The field the usual way does not take: out of line, so that the usual way stays small
// enough to stand in the item that reads the field.
template <class Source>
[[gnu::noinline]] FieldEnd scanFieldStepByStep(Source& source, FieldRules rules, FieldText& text) {
  return FieldScanner<Source>(source, rules, text).scan();
}

// The rest of a numeric field cut by the block's end (see FieldScanner::scanNumericRest).
// Out of line, as the field the usual way does not take.
template <class Source>
[[gnu::noinline]] FieldEnd scanNumericFieldRest(Source& source, FieldText& text, bool nextBlock) {
  return FieldScanner<Source>(source, FieldRules::Numeric, text).scanNumericRest(nextBlock);
}

}  // namespace field_scan

// Collects the next field of the source into text under the rules.
template <class Source>
FieldEnd scanField(Source& source, FieldRules rules, FieldText& text) {
  if (FieldEnd end{}; field_scan::scannedWithinBlock(source, rules, text, end)) return end;
  return field_scan::scanFieldStepByStep(source, rules, text);
}

namespace field_scan {

// A quoted field whose closing quote stands right at the block's end, or right before the CR
// that ends the block: the text (opening quote included) is kept in the area before the refill
// reuses the block; then the comma or the LF (or CR LF) is found in the new block, as the
// scanner would take it there, and any other byte after the quote is the scanner's. `close`:
// the closing quote, within the area, with no NUL before it.
template <class Source>
[[gnu::always_inline]] inline FieldEnd scanStringFieldEndingInTheNextBlock(Source& source,
                                                                           FieldText& text,
                                                                           const Byte* close) {
  const Bytes first = source.unread();
  const bool crLeft = close + 1 != first.data() + first.size();
  text.markQuoted();
  text.appendWithinArea(first.first(static_cast<std::size_t>(close - first.data())));
  source.consume(first.size());
  const bool nextBlock = refilledInline(source);
  if (crLeft) {
    // An LF right after the CR belongs to the same line end.
    if (nextBlock && source.unread().front() == Lf) source.consume(1);
    return FieldEnd::LineEnd;
  }
  if (!nextBlock) return FieldEnd::EndOfFile;
  const Bytes rest = source.unread();
  if (rest.front() == Comma) {
    source.consume(1);
    return FieldEnd::SameLine;
  }
  if (rest.size() >= 2 && rest[0] == Cr && rest[1] == Lf) {
    source.consume(2);
    return FieldEnd::LineEnd;
  }
  return FieldScanner<Source>(source, FieldRules::String, text).scanAfterClosingQuote();
}

// Room for a cut field's opening quote and text, joined from its two blocks: the area's bytes
// and two chunks behind them, so that each part moves in whole chunks.
inline constexpr std::size_t kJoinRoom = FieldText::kAreaSize + 2 * kChunkCopy;
using JoinedText = std::array<Byte, kJoinRoom>;

// Copies a part of a cut field to `to`: where the source has padding behind its bytes, as two
// chunks at once (most parts are no longer), then whole chunks, each loaded as the block
// stands past the part; else exactly. Domain: `to` has the part's bytes and 32 more of room.
template <class Source>
[[gnu::always_inline]] inline void copyPartOfCutField(Byte* to, Bytes part) {
  if constexpr (loadPaddingOf<Source>() >= 2 * kChunkCopy) {
    copyChunk(to, part.data());
    copyChunk(to + kChunkCopy, part.data() + kChunkCopy);
    for (std::size_t at = 2 * kChunkCopy; at < part.size(); at += kChunkCopy) {
      copyChunk(to + at, part.data() + at);
    }
  } else {
    copyBytes(to, part);
  }
}

// What joinedCutQuotedField found.
enum class CutJoin : std::uint8_t {
  Joined,   // the usual field cut by the block's end, whole in the next block's start
  Rest,     // its first part taken, the next block not the usual rest: the scanner's
  NotACut,  // nothing taken: not a quoted field that the block's end cuts inside its text
};

// The first part of a cut field that the next block does not end as usual: its opening quote
// and the bytes of its text in `joined`, and the refill's answer.
struct CutFieldRest {
  std::size_t firstLength = 0;
  bool nextBlock = false;
};

// The quoted field that the block's end cuts inside its text, as most cut fields are (about
// one a block in a program list): the rest of the block is the opening quote and the first
// bytes, with no NUL, and the next block holds the rest of the text, the closing quote and
// the comma or CR LF after it, the whole text within the area. The first part moves to
// `joined` before the refill reuses the block, the second behind it; the value stands there,
// with a whole chunk readable from its start. Where the next block goes on otherwise, the
// first part stays in `joined` for the scanner (Rest); anything else is taken nowhere.
template <class Source>
[[gnu::always_inline]] inline CutJoin joinedCutQuotedField(Source& source, JoinedText& joined,
                                                           QuotedField& field, CutFieldRest& rest) {
  const Bytes first = source.unread();
  if (first.empty() || first.front() != Quote || first.size() > FieldText::kAreaSize ||
      !holdsNoQuotedMark<Source>(first.data() + 1, first.data() + first.size())) {
    return CutJoin::NotACut;
  }
  const std::size_t firstLength = first.size();
  copyPartOfCutField<Source>(joined.data(), first);
  source.consume(firstLength);
  rest = {firstLength, refilledInline(source)};
  if (!rest.nextBlock) return CutJoin::Rest;
  const Bytes second = source.unread();
  const Byte* const secondEnd = second.data() + second.size();
  const Byte* const close = closingQuoteWithinArea<Source>(second.data(), secondEnd);
  if (close == nullptr) return CutJoin::Rest;
  const auto secondLength = static_cast<std::size_t>(close - second.data());
  if (firstLength + secondLength > FieldText::kAreaSize) return CutJoin::Rest;
  const Byte* const after = afterUsualEnd(close + 1, secondEnd, field.end);
  if (after == nullptr) return CutJoin::Rest;
  copyPartOfCutField<Source>(joined.data() + firstLength, second.first(secondLength));
  source.consume(static_cast<std::size_t>(after - second.data()));
  field.value = Bytes{joined.data() + 1, firstLength - 1 + secondLength};
  return CutJoin::Joined;
}

// Goes on with a cut field's rest as the scanner: the text is empty to begin with and takes
// the first part.
template <class Source>
FieldEnd scanQuotedFieldRest(Source& source, FieldText& text, Bytes firstPart, bool nextBlock) {
  text.markQuoted();
  text.appendWithinArea(firstPart);
  return FieldScanner<Source>(source, FieldRules::String, text).scanQuotedRest(nextBlock);
}

// A String field that neither takenQuotedWithinBlock nor joinedCutQuotedField took. A field
// that the block's end cuts right after its closing quote (or its CR) is
// scanStringFieldEndingInTheNextBlock's; one that starts right at the block's end is read
// from the next block, as the statement reads any. Every other field is the scanner's, from the
// same byte and with the same text as it would have there. A quoted field not cut by the block's
// end is not usual, so it goes step by step at once. The text is empty to begin with.
template <class Source>
[[gnu::always_inline]] inline FieldEnd scanStringFieldNotCutInItsText(Source& source,
                                                                      FieldText& text) {
  const Bytes first = source.unread();
  if (first.empty()) {
    // A field must begin: the end of the file here is error 62, as the scanner raises it.
    if (!refilledInline(source)) raiseError(error::InputPastEndOfFile);
    return scanField(source, FieldRules::String, text);
  }
  if (first.front() != Quote) return scanField(source, FieldRules::String, text);
  const Byte* const end = first.data() + first.size();
  if (first.size() <= FieldText::kAreaSize) {
    const Byte* const close = closingQuoteWithinArea<Source>(first.data() + 1, end);
    if (close != nullptr && (close + 1 == end || (close + 2 == end && close[1] == Cr))) {
      return scanStringFieldEndingInTheNextBlock(source, text, close);
    }
  }
  return scanFieldStepByStep(source, FieldRules::String, text);
}

// A String field that takenQuotedWithinBlock did not take: the cut one joined from its two
// blocks, else as above. The text is empty to begin with, and holds what the scanner would
// have collected. The String item composes the same ways itself and moves a joined value
// straight into its variable; this form, with the collected text, is the one the tests and
// the fuzz target hold against the scanner. Always inline, as the item's ways are: the
// refill returns through every level of calls between it and the reader, and each return
// after the system call costs again (see FileCalls.h).
template <class Source>
[[gnu::always_inline]] inline FieldEnd scanOtherStringField(Source& source, FieldText& text) {
  JoinedText joined;
  QuotedField field;
  CutFieldRest rest;
  switch (joinedCutQuotedField(source, joined, field, rest)) {
    case CutJoin::Joined:
      text.markQuoted();
      text.appendWithinArea(Bytes{joined.data(), field.value.size() + 1});
      return field.end;
    case CutJoin::Rest:
      return scanQuotedFieldRest(source, text, Bytes{joined.data(), rest.firstLength},
                                 rest.nextBlock);
    case CutJoin::NotACut: break;
  }
  return scanStringFieldNotCutInItsText(source, text);
}

}  // namespace field_scan

// The value of a String field's collected text: leading blanks, tabs and LFs passed over;
// then, after a double quote, everything up to the next double quote (or the end);
// otherwise the rest without its trailing blanks.
Bytes stringFieldValue(Bytes collected);

// The same for a field just scanned. A quoted field's text is its opening quote and bytes
// without a quote, so its value is all of it after the quote, found without a search.
inline Bytes stringFieldValue(FieldText& text) {
  const Bytes collected = text.bytes();
  return text.quoted() ? collected.subspan(1) : stringFieldValue(collected);
}

}  // namespace qzx
