#include "recordtext/RecordText.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <optional>

#include "failure/RaiseError.h"
#include "recordtext/BlockRefill.h"
#include "recordtext/FieldScan.h"
#include "recordtext/FileAccess.h"
#include "recordtext/NumberField.h"
#include "recordtext/NumberScan.h"
#include "recordtext/NumberText.h"
#include "recordtext/StringForm.h"

namespace qzx {
namespace {

// Statement state, main routine only: the current file of the write statement, as the
// cursor into its buffer held from beginWrite to the last item (the read statement's is
// read_statement::currentInput).
std::optional<WriteCursor> currentOutput;

ReadCursor& inputCursor() {
  assert(read_statement::currentInput.walksFile() && "an input item outside a read statement");
  return read_statement::currentInput;
}

WriteCursor& outputCursor() {
  assert(currentOutput && "a write item outside a write statement");
  return *currentOutput;
}

// A numeric field that no usual way takes: collected, then its text parsed. Out of line,
// so that the usual ways set up no collected text.
template <typename Value, Value parse(Bytes)>
[[gnu::noinline]] FieldEnd inputNumberCollected(Value& variable) {
  FieldText text;
  const FieldEnd end = scanField(inputCursor(), FieldRules::Numeric, text);
  variable = parse(text.bytes());
  return end;
}

template <typename Value, bool usual(const UsualDecimal&, Value&), Value parse(Bytes),
          UsualForm form, bool withSign>
FieldEnd inputNumberWithSign(ReadCursor& cursor, Value& variable);

// A number field that its block's usual look did not take. Where the block's end cuts it
// (its first part is all the unread bytes), it is joined from its two blocks and taken by
// the usual look there; where it starts right at the next block, that block is read first
// and the field taken by the item's usual way in it. Either way the block is read as the
// general way would read it, at the same point, and everything else goes the general way,
// from the same byte and with the same collected text. Out of line, so that the usual ways
// save no registers for it.
template <typename Value, bool usual(const UsualDecimal&, Value&), Value parse(Bytes),
          UsualForm form>
[[gnu::noinline]] FieldEnd inputNumberStepByStep(Value& variable) {
  ReadCursor& cursor = inputCursor();
  const Bytes unread = cursor.unread();
  if (unread.empty()) {
    // The end of the file right here is error 62, as the general way finds it.
    if (!cursor.refillInline()) raiseError(error::InputPastEndOfFile);
    if (startsWithSign(cursor.unread()))
      return inputNumberWithSign<Value, usual, parse, form, true>(cursor, variable);
    return inputNumberWithSign<Value, usual, parse, form, false>(cursor, variable);
  }
  if (!JoinedNumberField::holdsFirstPart(unread))
    return inputNumberCollected<Value, parse>(variable);
  JoinedNumberField joined;
  joined.keepFirstPart(cursor);
  const bool nextBlock = cursor.refillInline();
  Value value{};
  FieldEnd end{};
  if (nextBlock && joined.takenWithNextBlock<form, Value, usual>(cursor, value, end)) {
    variable = value;
    return end;
  }
  FieldText text;
  text.appendWithinArea(joined.firstPart());
  end = field_scan::scanNumericFieldRest(cursor, text, nextBlock);
  variable = parse(text.bytes());
  return end;
}

// A usual field whose exponent letter stopped the item's own look (which leaves the exponent
// part out, so that it holds few enough values to need no saved register): the number of
// the text before the letter, and the count of its bytes. Out of line, for the same reason.
template <typename Value, bool usual(const UsualDecimal&, Value&), Value parse(Bytes)>
[[gnu::noinline]] FieldEnd inputNumberFromExponent(Value& variable, std::uint64_t digits,
                                                   int exponent, bool negative,
                                                   std::size_t beforeLetter) {
  ReadCursor& cursor = inputCursor();
  UsualNumberField field{
      .number = {.digits = digits, .exponent = exponent, .negative = negative, .whole = false},
      .length = beforeLetter};
  Value value{};
  if (!isUsualNumberFieldFromExponent(cursor.unread(), field) || !usual(field.number, value))
    return inputNumberStepByStep<Value, usual, parse, UsualForm::Decimal>(variable);
  cursor.consume(field.length);
  variable = value;
  return field.end;
}

// The item of a number: the usual field taken at once with its value, or else step by
// step, where an error is raised after the field is taken, as the general way takes it.
// The cursor's bytes are a file's block, with the NUL of the room behind it as the stop
// byte that the usual field's look needs. A field with a sign has its own copy of the usual
// way, so that the usual way of the others tests no sign. An Integer's usual way goes on
// in a copy of its own for each count of digits and each closing (see
// withUsualWholeNumberField); a Single's would be too many copies.
template <typename Value, bool usual(const UsualDecimal&, Value&), Value parse(Bytes),
          UsualForm form, bool withSign>
[[gnu::always_inline]] inline FieldEnd inputNumberWithSign(ReadCursor& cursor, Value& variable) {
  if constexpr (form == UsualForm::WholeNumber) {
    // The ways on hold pointers, so that nothing of them is kept in memory.
    ReadCursor* const source = &cursor;
    Value* const into = &variable;
    const auto other = [into]() __attribute__((always_inline)) {
      return inputNumberStepByStep<Value, usual, parse, form>(*into);
    };
    const auto taken =
        [ source, into, other ](const UsualNumberField& field) __attribute__((always_inline)) {
      Value value{};
      if (!usual(field.number, value)) [[unlikely]]
        return other();
      source->consume(field.length);
      *into = value;
      return field.end;
    };
    return withUsualWholeNumberField<withSign>(cursor.unread(), taken, other);
  } else {
    UsualNumberField field;
    const UsualLook look = lookAtUsualDecimalField<withSign>(cursor.unread(), field);
    Value value{};
    if (look == UsualLook::Taken && usual(field.number, value)) [[likely]] {
      cursor.consume(field.length);
      variable = value;
      return field.end;
    }
    if (look == UsualLook::ExponentLetter) {
      return inputNumberFromExponent<Value, usual, parse>(variable, field.number.digits,
                                                          field.number.exponent,
                                                          field.number.negative, field.length);
    }
    return inputNumberStepByStep<Value, usual, parse, form>(variable);
  }
}

template <typename Value, bool usual(const UsualDecimal&, Value&), Value parse(Bytes),
          UsualForm form>
FieldEnd inputNumber(Value& variable) {
  ReadCursor& cursor = inputCursor();
  if (startsWithSign(cursor.unread())) [[unlikely]]
    return inputNumberWithSign<Value, usual, parse, form, true>(cursor, variable);
  return inputNumberWithSign<Value, usual, parse, form, false>(cursor, variable);
}

// What follows an item: a comma after every item but the last; CR LF after the last, which
// ends the statement. It is laid out after the item in kEndingRoom bytes: a comma or CR, and
// a LF that counts only after the CR. The count of its bytes.
constexpr std::size_t kEndingRoom = 2;
std::size_t layOutEnding(Byte* at, bool last) {
  at[0] = last ? field_byte::Cr : field_byte::Comma;
  at[1] = field_byte::Lf;
  return last ? 2 : 1;
}

void endStatementIf(bool last) {
  if (last) currentOutput.reset();
}

// The ending put as any bytes are, after an item that did not fit in the room.
void endItem(bool last) {
  std::array<Byte, kEndingRoom> ending{};
  outputCursor().put(Bytes{ending}.first(layOutEnding(ending.data(), last)));
  endStatementIf(last);
}

// A number item: its text and ending are laid out straight in the buffer where the room
// takes the formatter's whole words, else beside it and put as any bytes are.
// Out of line, so that the usual way saves no registers for it.
template <typename Value>
[[gnu::noinline]] void putNumberItemBeside(WriteCursor& out, Value value,
                                           std::size_t (*layOut)(Value, Byte*), bool last) {
  // Twice the room: the put's bounds are not what the compiler can see.
  std::array<Byte, 2 * kNumberTextRoom> item{};
  const std::size_t length = layOut(value, item.data());
  out.put(Bytes{item}.first(length + layOutEnding(item.data() + length, last)));
}

template <typename Value>
void putNumberItem(Value value, std::size_t (*layOut)(Value, Byte*), bool last) {
  static_assert(kNumberTextRoom >= kLongestNumberText + kEndingRoom,
                "the longest text and its ending");
  WriteCursor& out = outputCursor();
  if (const std::span<Byte> room = out.room(); room.size() >= kNumberTextRoom) {
    const std::size_t length = layOut(value, room.data());
    out.advance(length + layOutEnding(room.data() + length, last));
  } else {
    putNumberItemBeside(out, value, layOut, last);
  }
  endStatementIf(last);
}

// A String item that does not fit in the room: the quotes and the text put as any bytes
// are. Out of line, so that the usual way saves no registers for it.
[[gnu::noinline]] void putStringItemPiecewise(WriteCursor& out, Bytes text, bool last) {
  static constexpr Byte kQuote[] = {field_byte::Quote};
  out.put(kQuote);
  out.put(text);
  out.put(kQuote);
  endItem(last);
}

// A String item that its quoted form would not read back: as it stands where that reads it
// back, else refused before any byte of it is put out. Out of line, as the one above.
[[gnu::noinline]] void putStringItemUnquoted(WriteCursor& out, Bytes text, bool last) {
  if (string_form::otherThanQuoted(text) != StringForm::Unquoted) {
    raiseError(error::FieldCannotBeWritten);
  }
  out.put(text);
  endItem(last);
}

}  // namespace

namespace read_statement {

void refuseReading(Integer fileNumber, FailureCode whenOpenForWriting) {
  if (outputFile(fileNumber).found == FileFound::OpenForWriting) raiseError(whenOpenForWriting);
  raiseError(error::BadFileNameOrNumber);
}

Integer endOfFileAtBlockEnd(Integer fileNumber) {
  ReadCursor cursor = cursorForReading(fileNumber, error::BadFileMode);
  // A byte still unread in the block, or the first of the next block, which stays unread.
  // The end, once met, leaves nothing unread.
  if (!cursor.unread().empty()) return kFalse;
  if (cursor.endMet()) return kTrue;
  return cursor.refill() ? kFalse : kTrue;
}

}  // namespace read_statement

FieldEnd inputInteger(Integer& variable, CallPlace where) {
  noteCallSite(where);
  return inputNumber<Integer, usualInteger, parseInteger, UsualForm::WholeNumber>(variable);
}

FieldEnd inputSingle(Single& variable, CallPlace where) {
  noteCallSite(where);
  return inputNumber<Single, usualSingle, parseSingle, UsualForm::Decimal>(variable);
}

namespace {
// A String field in any other form than the usual quoted one whole in the block, or the usual
// one cut inside its text: collected, then its value taken by the value rule. Out of line, so
// that the usual way sets up no collected text.
[[gnu::noinline]] FieldEnd inputCollectedString(ReadCursor& cursor, String& variable) {
  FieldText text;
  const FieldEnd end = field_scan::scanStringFieldNotCutInItsText(cursor, text);
  variable.assign(stringFieldValue(text));
  return end;
}

// The rest of a field cut inside its text that the next block does not end as usual: the
// scanner's, from the first part on. Out of line, as the one above.
[[gnu::noinline]] FieldEnd inputCutStringRest(ReadCursor& cursor, String& variable, Bytes firstPart,
                                              bool nextBlock) {
  FieldText text;
  const FieldEnd end = field_scan::scanQuotedFieldRest(cursor, text, firstPart, nextBlock);
  variable.assign(stringFieldValue(text));
  return end;
}

// The value of a usual field that does not fit where the variable's old text stands. Out of
// line, as the collected field above.
[[gnu::noinline]] FieldEnd assignOutOfLine(String& variable, Bytes value, FieldEnd end) {
  variable.assign(value);
  return end;
}

// A String field that the look at the block did not take: most are the usual one cut by the
// block's end inside its text, joined from the two blocks without a collected text (its value
// has a whole chunk readable behind it, so that a text of up to two chunks moves into the
// variable as one or two); the rest collected. Out of line, as the ones above.
[[gnu::noinline]] FieldEnd inputCutString(ReadCursor& cursor, String& variable) {
  field_scan::JoinedText joined;
  field_scan::QuotedField field;
  field_scan::CutFieldRest rest;
  const field_scan::CutJoin join = field_scan::joinedCutQuotedField(cursor, joined, field, rest);
  if (join == field_scan::CutJoin::Joined) [[likely]] {
    const std::size_t length = field.value.size();
    const bool inPlace =
        length <= kChunkCopy
            ? variable.assignedInPlaceAsChunk(field.value)
            : length <= 2 * kChunkCopy && variable.assignedInPlaceAsTwoChunks(field.value);
    if (!inPlace) [[unlikely]] {
      return assignOutOfLine(variable, field.value, field.end);
    }
    return field.end;
  }
  if (join == field_scan::CutJoin::Rest) {
    return inputCutStringRest(cursor, variable, Bytes{joined.data(), rest.firstLength},
                              rest.nextBlock);
  }
  return inputCollectedString(cursor, variable);
}

// The usual String field with a text of a chunk or more, else collected. Out of line, as the
// two above. A text of up to two chunks moves into the variable as two.
[[gnu::noinline]] FieldEnd inputStringPastItsFirstChunk(ReadCursor& cursor, String& variable) {
  field_scan::QuotedField field;
  if (!field_scan::takenQuotedPastItsFirstChunk(cursor, field)) [[unlikely]] {
    return inputCutString(cursor, variable);
  }
  if (field.value.size() > 2 * kChunkCopy || !variable.assignedInPlaceAsTwoChunks(field.value))
      [[unlikely]] {
    return assignOutOfLine(variable, field.value, field.end);
  }
  return field.end;
}
}  // namespace

// Every way but the usual one leaves by a tail call, so that the usual way saves no registers.
// The usual field's value is shorter than a chunk and lies in the block, which has its room
// behind it, so that it moves into the variable as one chunk.
FieldEnd inputString(String& variable, CallPlace where) {
  noteCallSite(where);
  ReadCursor& cursor = inputCursor();
  field_scan::QuotedField field;
  const field_scan::FirstChunk look = field_scan::takenShortQuotedWithinBlock(cursor, field);
  if (look != field_scan::FirstChunk::Taken) [[unlikely]] {
    if (look == field_scan::FirstChunk::NoMarkInIt) {
      return inputStringPastItsFirstChunk(cursor, variable);
    }
    return inputCutString(cursor, variable);
  }
  if (!variable.assignedInPlaceAsChunk(field.value)) [[unlikely]] {
    return assignOutOfLine(variable, field.value, field.end);
  }
  return field.end;
}

// The longest start of bytes that holds at most `allowed` bytes other than blanks.
std::size_t startWithinNonBlanks(Bytes bytes, std::size_t allowed) {
  std::size_t length = 0;
  for (; length < bytes.size(); ++length) {
    if (bytes[length] == field_byte::Blank) continue;
    if (allowed == 0) break;
    --allowed;
  }
  return length;
}

// The blocks of the current input file up to a bound, so that a probed field can never fill
// the string storage. Blanks do not count against it: under the numeric rules a blank is
// never collected (it ends the field, and the blanks after a field are passed over), so a
// sixth record padded with blanks is still read whole.
struct BoundedInputBlocks {
  ReadCursor& file;
  std::size_t left;
  bool cut = false;
  Bytes unread() const {
    const Bytes bytes = file.unread();
    return bytes.first(startWithinNonBlanks(bytes, left));
  }
  void consume(std::size_t count) {
    const Bytes taken = file.unread().first(count);
    left -= static_cast<std::size_t>(
        std::count_if(taken.begin(), taken.end(), [](Byte b) { return b != field_byte::Blank; }));
    file.consume(count);
  }
  bool refill() {
    // Called only when no byte is at hand: with none left to take, the field goes on
    // beyond the bound.
    if (!file.unread().empty()) {
      cut = true;
      return false;
    }
    return file.refill();
  }
};

// Passes over the blanks at the cursor; false when only blanks were left before the end.
bool skipBlanks(ReadCursor& cursor) {
  for (;;) {
    const Bytes unread = cursor.unread();
    const auto blanks = static_cast<std::size_t>(
        std::find_if(unread.begin(), unread.end(), [](Byte b) { return b != field_byte::Blank; }) -
        unread.begin());
    cursor.consume(blanks);
    if (blanks < unread.size()) return true;
    if (!cursor.refill()) return false;
  }
}

std::optional<ProbedField> tryInputNumericField(CallPlace where) {
  noteCallSite(where);
  ReadCursor& cursor = inputCursor();
  // Blanks before the end of the file are no field; taking them here keeps the scanner from
  // running past the end.
  if (!skipBlanks(cursor)) return std::nullopt;
  BoundedInputBlocks source{cursor, FieldText::kAreaSize};
  FieldText text;
  const FieldEnd end = scanField(source, FieldRules::Numeric, text);
  const Bytes collected = text.bytes();
  // A cut field ends where its bound stopped the scan, which took it for the end of the file.
  return ProbedField{std::string(collected.begin(), collected.end()), end == FieldEnd::SameLine,
                     end, source.cut};
}

bool onlyBlankTextLeft(CallPlace where) {
  noteCallSite(where);
  ReadCursor& cursor = inputCursor();
  constexpr Byte kTab = 0x09;
  const auto blankText = [](Byte b) {
    using namespace field_byte;
    return b == Blank || b == kTab || b == Cr || b == Lf || b == Nul;
  };
  for (;;) {
    const Bytes unread = cursor.unread();
    const auto blank = static_cast<std::size_t>(
        std::find_if_not(unread.begin(), unread.end(), blankText) - unread.begin());
    // The first other byte is taken too, as a byte-wise look would take it.
    cursor.consume(std::min(blank + 1, unread.size()));
    if (blank < unread.size()) return false;
    if (!cursor.refill()) return true;
  }
}

bool fieldFollows(CallPlace where) {
  noteCallSite(where);
  return skipBlanks(inputCursor());
}

void beginWrite(Integer fileNumber, CallPlace where) {
  noteCallSiteAndEndRunIfSignalled(where);
  const OutputFile file = outputFile(fileNumber);
  if (file.found == FileFound::NotOpen) raiseError(error::BadFileNameOrNumber);
  if (file.found == FileFound::OpenForReading) raiseError(error::BadFileMode);
  currentOutput = file.cursor;
}

void writeInteger(Integer value, bool last, CallPlace where) {
  noteCallSite(where);
  putNumberItem(value, layOutInteger, last);
}

void writeSingle(Single value, bool last, CallPlace where) {
  noteCallSite(where);
  putNumberItem(value, layOutSingle, last);
}

void writeString(const String& value, bool last, CallPlace where) {
  noteCallSite(where);
  WriteCursor& out = outputCursor();
  const Bytes text = value.bytes();
  if (!quotedFormReadsBack(text)) [[unlikely]] {
    return putStringItemUnquoted(out, text, last);
  }
  // The usual String: the quotes, the text and the ending all fit in the room.
  const std::span<Byte> room = out.room();
  if (text.size() + 2 + kEndingRoom > room.size()) return putStringItemPiecewise(out, text, last);
  room[0] = field_byte::Quote;
  copyBytes(room.data() + 1, text);
  room[text.size() + 1] = field_byte::Quote;
  out.advance(text.size() + 2 + layOutEnding(room.data() + text.size() + 2, last));
  endStatementIf(last);
}

void requireWritable(const String& value, CallPlace where) {
  noteCallSite(where);
  if (stringForm(value.bytes()) == StringForm::None) raiseError(error::FieldCannotBeWritten);
}

}  // namespace qzx
