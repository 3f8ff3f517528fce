#include "convert/SettingsFile.h"

#include <array>

#include "console/TonePlayer.h"
#include "recordtext/FileAccess.h"
#include "recordtext/RecordText.h"

namespace qzx {
namespace {

constexpr std::string_view kSettingsFileName = "QZX.DAT";
constexpr Integer kFileNumber = 1;

// One variable per field, named by record and position.
struct Settings {
  Integer record1Field1 = 0, record1Field2 = 0;
  Single record1Field3 = 0, record1Field4 = 0, record1Field5 = 0, record1Field6 = 0;
  String record1Field7, record1Field8;
  std::array<Integer, 6> record2{}, record3{}, record4{};
  std::array<Integer, 8> record5{};
  std::array<Integer, 5> record6{};
};

// The sixth record's starting values in version 1.1.
constexpr std::array<Integer, 5> kRecord6StartingValues{11, 1, 7, 1, 0};

struct Tone {
  Integer frequency;
  Single duration;
};
constexpr Tone kLowTone{100, 0.5f};   // before each of records 1 to 5
constexpr Tone kHighTone{1000, 1.0f};  // before record 6, and once more after it

template <std::size_t N>
void readIntegerRecord(std::array<Integer, N>& record) {
  beginInput(kFileNumber);
  for (Integer& field : record) inputInteger(field);
  endInput();
}

void readVersion10Fields(Settings& s) {
  beginInput(kFileNumber);
  inputInteger(s.record1Field1);
  inputInteger(s.record1Field2);
  inputSingle(s.record1Field3);
  inputSingle(s.record1Field4);
  inputSingle(s.record1Field5);
  inputSingle(s.record1Field6);
  inputString(s.record1Field7);
  inputString(s.record1Field8);
  endInput();
  readIntegerRecord(s.record2);
  readIntegerRecord(s.record3);
  readIntegerRecord(s.record4);
  readIntegerRecord(s.record5);
}

// A file already in version 1.1 holds exactly five more Integer fields after the 34 of
// version 1.0, and nothing after them. Converting it again would reset the user's sixth
// record, so it is left as it is.
bool holdsSixthRecord() {
  for (std::size_t field = 0; field < kRecord6StartingValues.size(); ++field) {
    if (endOfFile(kFileNumber) == kTrue) return false;
    beginInput(kFileNumber);
    const bool isInteger = tryInputInteger().has_value();
    endInput();
    if (!isInteger) return false;
  }
  return endOfFile(kFileNumber) == kTrue;
}

void sound(const Tone& tone) { playTone(tone.frequency, tone.duration); }

template <std::size_t N>
void writeIntegerRecord(const std::array<Integer, N>& record) {
  beginWrite(kFileNumber);
  for (std::size_t i = 0; i < N; ++i) writeInteger(record[i], i + 1 == N);
}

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
  for (const auto* record : {&s.record2, &s.record3, &s.record4}) {
    sound(kLowTone);
    writeIntegerRecord(*record);
  }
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
  readVersion10Fields(settings);
  const bool alreadyVersion11 = holdsSixthRecord();
  closeFile(kFileNumber);
  if (alreadyVersion11) return;

  settings.record6 = kRecord6StartingValues;
  openFile(name, kFileNumber, OpenMode::Output);
  writeVersion11Records(settings);
  closeFile(kFileNumber);
}

}  // namespace qzx
