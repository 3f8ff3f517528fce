#pragma once
// Reading the program list: whether it is already in version 1.1, and its entries into the
// fixed table. Written over the fields of a file (FileFields in the program), so that tests
// can give it files laid out in memory.
#include <array>
#include <cstdint>

#include "failure/CallSite.h"
#include "failure/RaiseError.h"
#include "failure/String.h"
#include "recordtext/FieldScan.h"

namespace qzx {

inline constexpr int kMaxEntries = 40;
inline constexpr int kVersion10Fields = 4;
inline constexpr int kVersion11Fields = 5;

// Four String tables, one per field of a version 1.0 entry; entry k is element k of each,
// element 0 is never used.
struct EntryTable {
  std::array<std::array<String, kMaxEntries + 1>, kVersion10Fields> fields;
  int count = 0;
};

// The lines from the start of a list that hold exactly five fields each (counted up to one
// more than the table holds), and whether the file ends right after them.
struct FiveFieldLines {
  int count = 0;
  bool endOfFile = false;
};

template <class Fields>
bool readsLineEnd(Fields& fields) {
  String field;
  fields.beginInput();
  const FieldEnd end = fields.inputString(field);
  fields.endInput();
  return end != FieldEnd::SameLine;
}

template <class Fields>
FiveFieldLines fiveFieldLines(Fields& fields) {
  FiveFieldLines lines;
  int fieldsInLine = 0;
  while (!fields.atEnd()) {
    ++fieldsInLine;
    if (!readsLineEnd(fields)) {
      if (fieldsInLine > kVersion11Fields) return lines;
      continue;
    }
    if (fieldsInLine != kVersion11Fields || ++lines.count > kMaxEntries) return lines;
    fieldsInLine = 0;
  }
  lines.endOfFile = fieldsInLine == 0;
  return lines;
}

// Whether only blanks, tabs and line ends follow the first lines of the file.
template <class Fields>
bool onlyBlankTextAfter(Fields& fields, int lines) {
  for (int line = 0; line < lines;) {
    if (readsLineEnd(fields)) ++line;
  }
  fields.beginInput();
  const bool blank = fields.onlyBlankTextLeft();
  fields.endInput();
  return blank;
}

// A list already in version 1.1 has from one to 40 lines of exactly five fields, and after
// them nothing but blanks, tabs and line ends. Converting it again would shift every field
// of every entry, so it is left as it is. Only the line structure is looked at; the values
// are read again afterwards. A pass is one reading of the file from its start: pass(rule)
// gives rule the fields of a new pass and hands back what it found.
template <class Pass>
bool isVersion11List(Pass&& pass) {
  const FiveFieldLines lines = pass([](auto& fields) { return fiveFieldLines(fields); });
  if (lines.count == 0 || lines.count > kMaxEntries) return false;
  if (lines.endOfFile) return true;
  return pass([&](auto& fields) { return onlyBlankTextAfter(fields, lines.count); });
}

// One read statement of four String fields, each a call site of its own.
template <class Fields>
void readEntry(Fields& fields, std::array<String*, kVersion10Fields> into, CallPlace where = {}) {
  fields.beginInput(where);
  for (std::size_t field = 0; field < into.size(); ++field) {
    fields.inputString(*into[field], where.field(static_cast<std::uint16_t>(field + 1)));
  }
  fields.endInput(where);
}

// The fields of entry k of the table.
inline std::array<String*, kVersion10Fields> entryOf(EntryTable& table, int k) {
  auto& f = table.fields;
  const auto at = static_cast<std::size_t>(k);
  return {&f[0][at], &f[1][at], &f[2][at], &f[3][at]};
}

// An entry beyond the table is read like any other, so that one short of fields is error
// 62 as at any other length; a whole one does not fit the table: error 9.
template <class Fields>
[[noreturn]] void readEntryBeyondTable(Fields& fields) {
  std::array<String, kVersion10Fields> beyond;
  readEntry(fields, {&beyond[0], &beyond[1], &beyond[2], &beyond[3]});
  raiseError(error::SubscriptOutOfRange);
}

// Entries are read until the file has no byte left after a complete one. An entry is four
// fields: an empty last line, or a last entry short of fields, is error 62 after any number
// of entries, the 40th included. A failure here comes before anything is written, so the
// list stays as it is.
template <class Fields>
void readEntries(Fields& fields, EntryTable& table) {
  table.count = 0;
  while (!fields.atEnd()) {
    if (table.count == kMaxEntries) readEntryBeyondTable(fields);
    ++table.count;
    readEntry(fields, entryOf(table, table.count));
  }
}

}  // namespace qzx
