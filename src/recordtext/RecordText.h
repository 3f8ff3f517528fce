#pragma once
// Record text statements. A read statement is beginInput, one input item per variable and
// endInput; it takes the next fields of the file wherever the line ends fall. A write
// statement is beginWrite and one write item per value, the last one marked last; it
// produces one line.
#include <optional>
#include <string>

#include "failure/CallSite.h"
#include "failure/SharedTypes.h"
#include "failure/String.h"
#include "recordtext/FieldScan.h"

namespace qzx {

// Each input item tells how its field ended (another field on the same line, a line end,
// or the end of the file), so that a conversion can see the line structure of a file it
// reads field by field.
void beginInput(Integer fileNumber, CallPlace where = {});
FieldEnd inputInteger(Integer& variable, CallPlace where = {});
FieldEnd inputSingle(Single& variable, CallPlace where = {});
FieldEnd inputString(String& variable, CallPlace where = {});
void endInput(CallPlace where = {});

// -1 when the next byte read would meet the end of the file, else 0.
Integer endOfFile(Integer fileNumber, CallPlace where = {});

// A field probed under the numeric rules: its collected text, whether it ended at a comma
// (so that another field follows it on its line), and how it ended.
struct ProbedField {
  std::string text;
  bool commaAfter = false;
  FieldEnd end = FieldEnd::SameLine;
  friend bool operator==(const ProbedField&, const ProbedField&) = default;
};

// Probes the next field under the numeric rules without failing: the field, or nothing
// where there is no further field or the field is longer than 255 bytes.
std::optional<ProbedField> tryInputNumericField(CallPlace where = {});

// Whether only blanks, tabs, CRs and LFs stand between the next byte and the end of the
// file (a Ctrl-Z ends it). Takes bytes up to the end or up to the first other byte.
bool onlyBlankTextLeft(CallPlace where = {});

void beginWrite(Integer fileNumber, CallPlace where = {});
void writeInteger(Integer value, bool last, CallPlace where = {});
void writeSingle(Single value, bool last, CallPlace where = {});
void writeString(const String& value, bool last, CallPlace where = {});

}  // namespace qzx
