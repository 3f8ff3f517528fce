#pragma once
// Record text statements. A read statement is beginInput, one input item per variable and
// endInput; it takes the next fields of the file wherever the line ends fall. A write
// statement is beginWrite and one write item per value, the last one marked last; it
// produces one line.
#include <optional>
#include <string>

#include "failure/CallSite.h"
#include "failure/FailureCode.h"
#include "failure/RaiseError.h"
#include "failure/SharedTypes.h"
#include "failure/String.h"
#include "recordtext/FieldScan.h"
#include "recordtext/FileAccess.h"

namespace qzx {

// Each input item tells how its field ended (another field on the same line, a line end,
// or the end of the file), so that a conversion can see the line structure of a file it
// reads field by field.
// A statement's bounds and the usual end-of-file test are inline (below): a conversion
// makes them once a line or more, and each is a few loads and stores.
inline void beginInput(Integer fileNumber, CallPlace where = {});
FieldEnd inputInteger(Integer& variable, CallPlace where = {});
FieldEnd inputSingle(Single& variable, CallPlace where = {});
FieldEnd inputString(String& variable, CallPlace where = {});
inline void endInput(CallPlace where = {});

// -1 when the next byte read would meet the end of the file, else 0.
inline Integer endOfFile(Integer fileNumber, CallPlace where = {});

// A field probed under the numeric rules: its collected text, whether it ended at a comma
// (so that another field follows it on its line), and how it ended. A field that goes on
// past its first 255 bytes besides blanks is cut there: the text is that first part, and the
// file stands right behind it, inside the field.
struct ProbedField {
  std::string text;
  bool commaAfter = false;
  FieldEnd end = FieldEnd::SameLine;
  bool cut = false;
  friend bool operator==(const ProbedField&, const ProbedField&) = default;
};

// Probes the next field under the numeric rules without failing: the field (or its first
// part), or nothing where there is no further field.
std::optional<ProbedField> tryInputNumericField(CallPlace where = {});

// Whether only blank text (blanks, tabs, CRs, LFs and the NUL bytes that reading ignores)
// stands between the next byte and the end of the file (a Ctrl-Z ends it). Takes bytes up to
// the end or up to the first other byte.
bool onlyBlankTextLeft(CallPlace where = {});

// Passes over the blanks before the next field, as reading the field would: false where only
// blanks are left before the end of the file, so that no field follows and reading one would
// be error 62.
bool fieldFollows(CallPlace where = {});

// A String item is written so that inputString reads back exactly that String: in double
// quotes, or, where the String holds a double quote, as it stands (see StringForm.h). A String
// that no form reads back is error 65, "Field cannot be written", before any byte of it is
// put out; requireWritable asks the same before a conversion writes anything.
void beginWrite(Integer fileNumber, CallPlace where = {});
void writeInteger(Integer value, bool last, CallPlace where = {});
void writeSingle(Single value, bool last, CallPlace where = {});
void writeString(const String& value, bool last, CallPlace where = {});
void requireWritable(const String& value, CallPlace where = {});

namespace read_statement {
// Main routine only: the current file of the read statement, as the cursor over its blocks
// that the statement holds from beginInput to endInput; between read statements it walks no
// file. The position in a file lives only in the file itself, so a statement always starts
// at the next unread byte.
inline ReadCursor currentInput;

// Why a read statement or end-of-file test may not read under a number: no file is open
// under it, or one open for writing, which is refused with the statement's own error.
[[noreturn, gnu::cold]] void refuseReading(Integer fileNumber, FailureCode whenOpenForWriting);

// The cursor of a file a read statement or end-of-file test may read.
inline ReadCursor cursorForReading(Integer fileNumber, FailureCode whenOpenForWriting) {
  const ReadCursor cursor = inputCursorOf(fileNumber);
  if (!cursor.walksFile()) [[unlikely]] {
    refuseReading(fileNumber, whenOpenForWriting);
  }
  return cursor;
}

// The end-of-file test past its call's note and signal check, where the number's block has
// no byte left to look at (or no file is open for reading under it).
Integer endOfFileAtBlockEnd(Integer fileNumber);
}  // namespace read_statement

// An item only notes its call: the statement around it is the stopping point for a
// termination signal, and so is every block a long field reads (see ReadCursor::refill).
inline void beginInput(Integer fileNumber, CallPlace where) {
  noteCallSiteAndEndRunIfSignalled(where);
  read_statement::currentInput =
      read_statement::cursorForReading(fileNumber, error::InputPastEndOfFile);
}

inline void endInput(CallPlace where) {
  noteCallSiteAndEndRunIfSignalled(where);
  read_statement::currentInput = {};
}

// A byte still unread in the block, as there mostly is, answers at once.
inline Integer endOfFile(Integer fileNumber, CallPlace where) {
  noteCallSiteAndEndRunIfSignalled(where);
  if (const ReadCursor cursor = inputCursorOf(fileNumber);
      cursor.walksFile() && !cursor.unread().empty()) [[likely]] {
    return kFalse;
  }
  return read_statement::endOfFileAtBlockEnd(fileNumber);
}

}  // namespace qzx
