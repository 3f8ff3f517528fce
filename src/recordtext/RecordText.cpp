#include "recordtext/RecordText.h"

#include <cassert>
#include <optional>

#include "failure/RaiseError.h"
#include "recordtext/FieldScan.h"
#include "recordtext/FileAccess.h"
#include "recordtext/NumberText.h"

namespace qzx {
namespace {

constexpr Integer kHighestFileNumber = 255;

// Statement state, main routine only: the current file of the read statement and of the
// write statement. The position in a file lives only in the file itself, so a statement
// always starts at the next unread byte.
std::optional<Integer> currentInput;
std::optional<Integer> currentOutput;
FieldEnd lastEnd = FieldEnd::SameLine;

// The bytes of the current input file, as the field scanner takes them.
struct InputFileBytes {
  Integer fileNumber;
  std::optional<Byte> take() { return readByte(fileNumber); }
  void giveBack() { unreadByte(fileNumber); }
};

FieldText collectField(FieldRules rules) {
  assert(currentInput && "an input item outside a read statement");
  InputFileBytes source{*currentInput};
  FieldText text;
  lastEnd = scanField(source, rules, text);
  return text;
}

void putBytes(Bytes bytes) {
  for (const Byte byte : bytes) putByte(*currentOutput, byte);
}

void putNumberText(std::string_view numberText) {
  if (!numberText.empty() && numberText.front() == ' ') numberText.remove_prefix(1);
  for (const char c : numberText) putByte(*currentOutput, static_cast<Byte>(c));
}

// A comma after every item but the last; CR LF after the last, which ends the statement.
void endItem(bool last) {
  if (!last) {
    putByte(*currentOutput, field_byte::Comma);
    return;
  }
  putByte(*currentOutput, field_byte::Cr);
  putByte(*currentOutput, field_byte::Lf);
  currentOutput.reset();
}

void beginItem() { assert(currentOutput && "a write item outside a write statement"); }

}  // namespace

void beginInput(Integer fileNumber, CallPlace where) {
  noteCallSite(where);
  const std::optional<FileState> state = fileState(fileNumber);
  if (!state) raiseError(error::BadFileNameOrNumber);
  if (state->mode == OpenMode::Output) raiseError(error::InputPastEndOfFile);
  currentInput = fileNumber;
}

void inputInteger(Integer& variable, CallPlace where) {
  noteCallSite(where);
  FieldText text = collectField(FieldRules::Numeric);
  variable = parseInteger(text.bytes());
}

void inputSingle(Single& variable, CallPlace where) {
  noteCallSite(where);
  FieldText text = collectField(FieldRules::Numeric);
  variable = parseSingle(text.bytes());
}

void inputString(String& variable, CallPlace where) {
  noteCallSite(where);
  FieldText text = collectField(FieldRules::String);
  variable = String{stringFieldValue(text.bytes())};
}

// The bytes of the current input file up to a bound, so that a probed field can neither
// fill the string storage nor be read far into.
// It also notes whether the byte taken last, and not given back, is a comma: that tells a
// field that ended at a comma from one whose next byte was given back.
struct BoundedInputBytes {
  Integer fileNumber;
  std::size_t left;
  bool cut = false;
  bool commaLast = false;
  std::optional<Byte> take() {
    if (left == 0) {
      cut = true;
      return std::nullopt;
    }
    --left;
    const std::optional<Byte> byte = readByte(fileNumber);
    commaLast = byte == field_byte::Comma;
    return byte;
  }
  void giveBack() {
    ++left;
    commaLast = false;
    unreadByte(fileNumber);
  }
};

std::optional<ProbedField> tryInputNumericField(CallPlace where) {
  noteCallSite(where);
  assert(currentInput && "an input item outside a read statement");
  // Blanks before the end of the file are no field; taking them here keeps the scanner from
  // running past the end.
  std::optional<Byte> byte = readByte(*currentInput);
  while (byte == field_byte::Blank) byte = readByte(*currentInput);
  if (!byte) return std::nullopt;
  unreadByte(*currentInput);
  BoundedInputBytes source{*currentInput, FieldText::kAreaSize, false, false};
  FieldText text;
  lastEnd = scanField(source, FieldRules::Numeric, text);
  if (source.cut) return std::nullopt;
  const Bytes collected = text.bytes();
  return ProbedField{std::string(collected.begin(), collected.end()),
                     lastEnd == FieldEnd::SameLine && source.commaLast};
}

bool onlyBlankTextLeft(CallPlace where) {
  noteCallSite(where);
  assert(currentInput && "an input item outside a read statement");
  constexpr Byte kTab = 0x09;
  for (std::optional<Byte> byte = readByte(*currentInput); byte; byte = readByte(*currentInput)) {
    using namespace field_byte;
    if (*byte != Blank && *byte != kTab && *byte != Cr && *byte != Lf) return false;
  }
  return true;
}

FieldEnd lastFieldEnd() { return lastEnd; }

void endInput(CallPlace where) {
  noteCallSite(where);
  currentInput.reset();
}

Integer endOfFile(Integer fileNumber, CallPlace where) {
  noteCallSite(where);
  const std::optional<FileState> state = fileState(fileNumber);
  if (!state) raiseError(error::BadFileNameOrNumber);
  if (state->mode == OpenMode::Output) raiseError(error::BadFileMode);
  if (!state->moreData) return kTrue;
  if (!readByte(fileNumber)) return kTrue;
  unreadByte(fileNumber);
  return kFalse;
}

void beginWrite(Integer fileNumber, CallPlace where) {
  noteCallSite(where);
  if (fileNumber <= 0 || fileNumber > kHighestFileNumber) raiseError(error::BadFileNameOrNumber);
  const std::optional<FileState> state = fileState(fileNumber);
  if (!state) raiseError(error::BadFileNameOrNumber);
  if (state->mode == OpenMode::Input) raiseError(error::BadFileMode);
  currentOutput = fileNumber;
}

void writeInteger(Integer value, bool last, CallPlace where) {
  noteCallSite(where);
  beginItem();
  putNumberText(formatInteger(value).view());
  endItem(last);
}

void writeSingle(Single value, bool last, CallPlace where) {
  noteCallSite(where);
  beginItem();
  putNumberText(formatSingle(value).view());
  endItem(last);
}

void writeString(const String& value, bool last, CallPlace where) {
  noteCallSite(where);
  beginItem();
  putByte(*currentOutput, field_byte::Quote);
  putBytes(value.bytes());
  putByte(*currentOutput, field_byte::Quote);
  endItem(last);
}

}  // namespace qzx
