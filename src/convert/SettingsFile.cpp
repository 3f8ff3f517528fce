#include "convert/SettingsFile.h"

#include <array>

#include "console/TonePlayer.h"
#include "convert/FileFields.h"
#include "convert/SettingsLayout.h"
#include "recordtext/FileAccess.h"
#include "recordtext/RecordText.h"

namespace qzx {
namespace {

constexpr std::string_view kSettingsFileName = "QZX.DAT";
constexpr Integer kFileNumber = FileFields::kFileNumber;

struct Tone {
  Integer frequency;
  Single duration;
};
// By toneLength, 0.5 makes 11 units and 16 service ticks; the high tone's 1.0 makes 22 units and
// 33.
constexpr Tone kLowTone{100, 0.5f};   // before each of records 1 to 5
constexpr Tone kHighTone{1000, 1.0f};  // before record 6, and once more after it

void sound(const Tone& tone, CallPlace where = {}) {
  // The caller's place is handed on; playTone's own default would name this line for every tone.
  playTone(tone.frequency, tone.duration, where.where());
}

// One write statement of Integers; every field is a call site of its own.
template <std::size_t N>
void writeIntegerRecord(const std::array<Integer, N>& record, CallPlace where = {}) {
  beginWrite(kFileNumber, where);
  for (std::size_t i = 0; i < N; ++i) {
    // The second argument is true only for the last field: with N at 3 it is false, false, true,
    // and the fields are numbered 1 to 3.
    writeInteger(record[i], i + 1 == N, where.field(static_cast<std::uint16_t>(i + 1)));
  }
}

// The order of these calls is the order of the fields in the file. Record 1 mixes Integers,
// Singles and Strings, so it is spelled out, while the others are plain Integer arrays.
void writeVersion11Records(const Settings& s) {
  sound(kLowTone);
  beginWrite(kFileNumber);
  writeInteger(s.record1Field1, false);
  writeInteger(s.record1Field2, false);
  writeSingle(s.record1Field3, false);
  writeSingle(s.record1Field4, false);
  writeSingle(s.record1Field5, false);
  writeSingle(s.record1Field6, false);
  writeString(s.record1Field7, false);
  writeString(s.record1Field8, true);
  sound(kLowTone);
  writeIntegerRecord(s.record2);
  sound(kLowTone);
  writeIntegerRecord(s.record3);
  sound(kLowTone);
  writeIntegerRecord(s.record4);
  sound(kLowTone);
  writeIntegerRecord(s.record5);
  sound(kHighTone);
  writeIntegerRecord(s.record6);
  sound(kHighTone);
}

}  // namespace

void convertSettingsFile() {
  static Settings settings;  // the fixed variables live for the whole run
  const String name{kSettingsFileName};

  openFile(name, kFileNumber, OpenMode::Input);
  FileFields fields;
  const bool alreadyVersion11 = readSettings(fields, settings);
  closeFile(kFileNumber);
  if (alreadyVersion11) return;

  settings.record6 = kRecord6StartingValues;
  // Both Strings are written so that they read back, or the file is refused before anything is.
  requireWritable(settings.record1Field7);
  requireWritable(settings.record1Field8);
  openFile(name, kFileNumber, OpenMode::Output);
  // The new file takes the old one's place only where it reads back as the records meant.
  checkAtClose(kFileNumber, [](const NewContents& contents) {
    return readsBackAsSettings([&](auto rule) { return passOverNewContents(contents, rule); },
                               settings);
  });
  writeVersion11Records(settings);
  closeFile(kFileNumber);
}

}  // namespace qzx
