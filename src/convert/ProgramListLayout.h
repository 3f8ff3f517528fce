#pragma once
// Reading the program list: whether it is already in version 1.1, and its entries into the
// fixed table. Written over the fields of a file (FileFields in the program), so that tests
// can give it files laid out in memory.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

// The whole five-field entries from the start of a list (counted up to one more than the
// table holds), and whether the file ends right after them.
struct WholeEntries {
  int count = 0;
  bool endOfFile = false;
};

// How the next field of an entry ended, or nothing where no field follows it.
template <class Fields>
std::optional<FieldEnd> entryFieldEnd(Fields& fields) {
  if (fields.atEnd()) return std::nullopt;
  String field;
  fields.beginInput();
  std::optional<FieldEnd> end;
  if (fields.fieldFollows()) end = fields.inputString(field);
  fields.endInput();
  return end;
}

// A whole entry of version 1.1, as the read statements read one, whatever its line ends: five
// fields, each of the first four followed by a comma and the fifth by none (a line end, the
// end of the file, or a byte right after it, as the LF of an LF line end is, which the reader
// takes as the first byte of the next field). An entry of version 1.0 has a line end after
// its fourth field.
template <class Fields>
bool readsWholeEntry(Fields& fields) {
  for (int field = 1; field <= kVersion11Fields; ++field) {
    const std::optional<FieldEnd> end = entryFieldEnd(fields);
    if (!end || (*end == FieldEnd::SameLine) != (field < kVersion11Fields)) return false;
  }
  return true;
}

template <class Fields>
WholeEntries wholeEntries(Fields& fields) {
  WholeEntries entries;
  while (!fields.atEnd()) {
    if (!readsWholeEntry(fields) || ++entries.count > kMaxEntries) return entries;
  }
  entries.endOfFile = true;
  return entries;
}

// Whether only blank text (blanks, tabs, line ends, NUL bytes) follows the first entries.
template <class Fields>
bool onlyBlankTextAfter(Fields& fields, int entries) {
  for (int entry = 0; entry < entries; ++entry) readsWholeEntry(fields);
  fields.beginInput();
  const bool blank = fields.onlyBlankTextLeft();
  fields.endInput();
  return blank;
}

// A list already in version 1.1 has from one to 40 whole entries, and after them nothing
// but blank text. Converting it again would shift every field of every entry, so it is left
// as it is. Only the fields' ends are looked at; the values are read again afterwards. A
// pass is one reading of the file from its start: pass(rule) gives rule the fields of a new
// pass and hands back what it found. No failure of reading is met here but a field too long
// for the string storage: every field is read only where one follows.
template <class Pass>
bool isVersion11List(Pass&& pass) {
  const WholeEntries entries = pass([](auto& fields) { return wholeEntries(fields); });
  if (entries.count == 0 || entries.count > kMaxEntries) return false;
  if (entries.endOfFile) return true;
  return pass([&](auto& fields) { return onlyBlankTextAfter(fields, entries.count); });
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

// The next field of an entry read into its variable, where one follows.
template <class Fields>
bool readsField(Fields& fields, String& variable) {
  if (!fields.fieldFollows()) return false;
  fields.inputString(variable);
  return true;
}

// Reads the entries back into the table, each as one read statement of five fields, and
// tells whether they are the texts meant (the table's four fields an entry, one after the
// other) with an empty fifth field each, and nothing after the last.
template <class Fields>
bool readsBackEntries(Fields& fields, EntryTable& table, const std::vector<std::string>& meant) {
  String fifth;
  auto text = meant.begin();
  for (int k = 1; k <= table.count; ++k) {
    if (fields.atEnd()) return false;
    fields.beginInput();
    bool same = true;
    for (String* field : entryOf(table, k)) {
      same = same && readsField(fields, *field) && field->view() == *text++;
    }
    same = same && readsField(fields, fifth) && fifth.empty();
    fields.endInput();
    if (!same) return false;
  }
  return fields.atEnd();
}

// Whether new contents read back as the entries written from the table, each with its empty
// fifth field and nothing after the last: version 1.1 where they hold an entry, so that a
// later run leaves them as they are. They are read back into the table itself, the texts
// meant kept aside outside the string storage, so that reading back needs no more of its
// room than the first reading did. A pass as for isVersion11List.
template <class Pass>
bool readsBackAsEntries(Pass&& pass, EntryTable& table) {
  std::vector<std::string> meant;
  for (int k = 1; k <= table.count; ++k) {
    for (String* field : entryOf(table, k)) {
      meant.emplace_back(field->view());
      *field = String{};
    }
  }
  if (table.count > 0 && !isVersion11List(pass)) return false;
  return pass([&](auto& fields) { return readsBackEntries(fields, table, meant); });
}

}  // namespace qzx
