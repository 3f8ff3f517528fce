#include "convert/ProgramList.h"

#include <array>

#include "console/TonePlayer.h"
#include "failure/RaiseError.h"
#include "recordtext/FileAccess.h"
#include "recordtext/RecordText.h"

namespace qzx {
namespace {

constexpr std::string_view kProgramListName = "PROGRAMS.DAT";
constexpr Integer kFileNumber = 1;
constexpr int kMaxEntries = 40;
constexpr int kVersion10Fields = 4;
constexpr int kVersion11Fields = 5;

constexpr Integer kEntryToneFrequency = 700;
constexpr Single kEntryToneDuration = 0.07f;

// Four String tables, one per field of a version 1.0 entry; entry k is element k of each,
// element 0 is never used.
struct EntryTable {
  std::array<std::array<String, kMaxEntries + 1>, kVersion10Fields> fields;
  int count = 0;
};

// A list already in version 1.1 is not empty and each of its lines holds exactly five
// fields. Converting it again would shift every field of every entry, so it is left as it
// is. Only the line structure is looked at; the values are read again afterwards.
bool isVersion11List(const String& name) {
  openFile(name, kFileNumber, OpenMode::Input);
  int lines = 0;
  int fieldsInLine = 0;
  bool fits = true;
  while (fits && endOfFile(kFileNumber) == kFalse) {
    String field;
    beginInput(kFileNumber);
    inputString(field);
    endInput();
    ++fieldsInLine;
    if (lastFieldEnd() != FieldEnd::SameLine) {
      fits = fieldsInLine == kVersion11Fields && ++lines <= kMaxEntries;
      fieldsInLine = 0;
    } else if (fieldsInLine > kVersion11Fields) {
      fits = false;
    }
  }
  closeFile(kFileNumber);
  return fits && lines > 0 && fieldsInLine == 0;
}

// Entries are read until the file has no byte left after a complete one. A 41st entry does
// not fit the table: error 9 before anything is written, and the list stays as it is.
void readEntries(const String& name, EntryTable& table) {
  openFile(name, kFileNumber, OpenMode::Input);
  table.count = 0;
  while (endOfFile(kFileNumber) == kFalse) {
    if (table.count == kMaxEntries) raiseError(error::SubscriptOutOfRange);
    ++table.count;
    beginInput(kFileNumber);
    for (auto& column : table.fields) {
      inputString(column[static_cast<std::size_t>(table.count)]);
    }
    endInput();
  }
  closeFile(kFileNumber);
}

void writeEntries(const String& name, const EntryTable& table) {
  const String fifthField;
  openFile(name, kFileNumber, OpenMode::Output);
  for (int index = 1; index <= table.count; ++index) {
    playTone(kEntryToneFrequency, kEntryToneDuration);
    beginWrite(kFileNumber);
    for (const auto& column : table.fields) {
      writeString(column[static_cast<std::size_t>(index)], false);
    }
    writeString(fifthField, true);
  }
  closeFile(kFileNumber);
}

}  // namespace

void convertProgramList() {
  static EntryTable table;  // held for the whole run
  const String name{kProgramListName};
  if (isVersion11List(name)) return;
  readEntries(name, table);
  writeEntries(name, table);
}

}  // namespace qzx
