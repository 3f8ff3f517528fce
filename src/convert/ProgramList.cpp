#include "convert/ProgramList.h"

#include "console/TonePlayer.h"
#include "convert/FileFields.h"
#include "convert/ProgramListLayout.h"
#include "recordtext/FileAccess.h"
#include "recordtext/RecordText.h"

namespace qzx {
namespace {

constexpr std::string_view kProgramListName = "PROGRAMS.DAT";
constexpr Integer kFileNumber = FileFields::kFileNumber;

constexpr Integer kEntryToneFrequency = 700;
// By toneLength, 22 x 0.07 is about 1.54, which rounds to 2 units and lasts 3 service ticks.
constexpr Single kEntryToneDuration = 0.07f;

// One pass of a reading rule over the list, from its start.
template <class Rule>
auto passOver(const String& name, Rule rule) {
  // Opening the file anew takes each rule back to the first byte; the result is held until the
  // file is closed, which frees the number for the next pass.
  openFile(name, kFileNumber, OpenMode::Input);
  FileFields fields;
  const auto found = rule(fields);
  closeFile(kFileNumber);
  return found;
}

void readEntries(const String& name, EntryTable& table) {
  openFile(name, kFileNumber, OpenMode::Input);
  FileFields fields;
  readEntries(fields, table);
  closeFile(kFileNumber);
}

// Every field is written so that it reads back, or the list is refused before anything is.
void requireWritableEntries(const EntryTable& table) {
  for (int index = 1; index <= table.count; ++index) {
    for (const auto& field : table.fields) requireWritable(field[static_cast<std::size_t>(index)]);
  }
}

void writeEntries(const String& name, EntryTable& table) {
  const String fifthField;
  requireWritableEntries(table);
  openFile(name, kFileNumber, OpenMode::Output);
  // The new list takes the old one's place only where it reads back as the entries read.
  checkAtClose(kFileNumber, [&table](const NewContents& contents) {
    return readsBackAsEntries([&](auto rule) { return passOverNewContents(contents, rule); },
                              table);
  });
  for (int index = 1; index <= table.count; ++index) {
    playTone(kEntryToneFrequency, kEntryToneDuration);
    beginWrite(kFileNumber);
    const auto at = static_cast<std::size_t>(index);
    writeString(table.fields[0][at], false);
    writeString(table.fields[1][at], false);
    writeString(table.fields[2][at], false);
    writeString(table.fields[3][at], false);
    writeString(fifthField, true);
  }
  closeFile(kFileNumber);
}

}  // namespace

void convertProgramList() {
  static EntryTable table;  // held for the whole run
  const String name{kProgramListName};
  if (isVersion11List([&](auto rule) { return passOver(name, rule); })) return;
  readEntries(name, table);
  writeEntries(name, table);
}

}  // namespace qzx
