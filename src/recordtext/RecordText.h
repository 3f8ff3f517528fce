#pragma once
// Record text statements. A read statement is beginInput, one input item per variable and
// endInput; it takes the next fields of the file wherever the line ends fall. A write
// statement is beginWrite and one write item per value, the last one marked last; it
// produces one line.
#include <source_location>

#include <optional>

#include "failure/SharedTypes.h"
#include "failure/String.h"
#include "recordtext/FieldScan.h"

namespace qzx {

using Here = std::source_location;

void beginInput(Integer fileNumber, const Here& where = Here::current());
void inputInteger(Integer& variable, const Here& where = Here::current());
void inputSingle(Single& variable, const Here& where = Here::current());
void inputString(String& variable, const Here& where = Here::current());
void endInput(const Here& where = Here::current());

// -1 when the next byte read would meet the end of the file, else 0.
Integer endOfFile(Integer fileNumber, const Here& where = Here::current());

// How the field read last ended: another field on the same line, a line end, or the end
// of the file. Lets a conversion see the line structure of a file it reads field by field.
FieldEnd lastFieldEnd();

// Probes the next field under the numeric rules without failing: its Integer, or nothing
// where there is no further field, the field is longer than 255 bytes, or its text is no
// Integer (where inputInteger would raise 6 or 13).
std::optional<Integer> tryInputInteger(const Here& where = Here::current());

void beginWrite(Integer fileNumber, const Here& where = Here::current());
void writeInteger(Integer value, bool last, const Here& where = Here::current());
void writeSingle(Single value, bool last, const Here& where = Here::current());
void writeString(const String& value, bool last, const Here& where = Here::current());

}  // namespace qzx
