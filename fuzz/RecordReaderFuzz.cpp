// Any bytes read as record text: a series of String, Integer and Single fields until the
// end of the data. Reading always ends, with error 62 at the latest, never crashes, and never
// holds more text than the string storage allows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "failure/RaiseError.h"
#include "failure/String.h"
#include "recordtext/FieldScan.h"
#include "recordtext/NumberText.h"

namespace {

using qzx::Byte;

// One byte of push-back and a sticky end at a Ctrl-Z, like a file open for reading.
class FuzzBytes {
 public:
  FuzzBytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::optional<Byte> take() {
    if (at_ >= size_ || data_[at_] == 0x1A) return std::nullopt;
    return data_[at_++];
  }
  void giveBack() {
    if (at_ == 0) std::abort();
    --at_;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

void readAll(FuzzBytes& source) {
  // The same order of items as the settings file's first record, over and over.
  static constexpr char kItems[] = "NNNNNNSS";
  for (std::size_t item = 0;; ++item) {
    const char kind = kItems[item % 8];
    qzx::FieldText text;
    qzx::scanField(source, kind == 'S' ? qzx::FieldRules::String : qzx::FieldRules::Numeric,
                   text);
    if (qzx::stringStorageInUse() > qzx::stringStorageCapacity()) std::abort();
    if (kind == 'S') {
      const qzx::String value{qzx::stringFieldValue(text.bytes())};
    } else if (item % 2 == 0) {
      qzx::parseInteger(text.bytes());
    } else {
      qzx::parseSingle(text.bytes());
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qzx::setStringStorageCapacity(4096);
  FuzzBytes source(data, size);
  try {
    readAll(source);
  } catch (const qzx::RunEnd& end) {
    switch (end.code) {
      case qzx::error::InputPastEndOfFile:
      case qzx::error::OutOfStringSpace:
      case qzx::error::Overflow:
      case qzx::error::TypeMismatch:
        break;
      default:
        std::abort();
    }
  }
  qzx::resetFailureCode();
  if (qzx::stringStorageInUse() != 0) std::abort();  // every String was given back
  return 0;
}
