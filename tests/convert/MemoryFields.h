#pragma once
// The fields of a file laid out in memory, for the conversions' reading rules: the same
// field scanner, value rule and number parser as the read statements on a file, over plain
// bytes with one byte of push-back, a sticky end and a Ctrl-Z that ends the file. Every
// operation notes its call site, as the read statements do.
#include <optional>
#include <string>
#include <string_view>

#include "failure/CallSite.h"
#include "failure/String.h"
#include "recordtext/FieldScan.h"
#include "recordtext/NumberText.h"
#include "recordtext/RecordText.h"

namespace qzx::test {

class MemoryFields {
 public:
  explicit MemoryFields(std::string bytes) : bytes_(std::move(bytes)) {}

  void beginInput(CallPlace where = {}) { noteCallSite(where); }
  void endInput(CallPlace where = {}) { noteCallSite(where); }
  bool atEnd(CallPlace where = {}) {
    noteCallSite(where);
    if (!take()) return true;
    giveBack();
    return false;
  }
  void inputInteger(Integer& variable, CallPlace where = {}) {
    noteCallSite(where);
    FieldText text = collect(FieldRules::Numeric);
    variable = parseInteger(text.bytes());
  }
  void inputSingle(Single& variable, CallPlace where = {}) {
    noteCallSite(where);
    FieldText text = collect(FieldRules::Numeric);
    variable = parseSingle(text.bytes());
  }
  void inputString(String& variable, CallPlace where = {}) {
    noteCallSite(where);
    FieldText text = collect(FieldRules::String);
    variable = String{stringFieldValue(text.bytes())};
  }
  FieldEnd lastFieldEnd() const { return lastEnd_; }
  std::optional<ProbedField> tryInputNumericField(CallPlace where = {}) {
    noteCallSite(where);
    std::optional<Byte> byte = take();
    while (byte == field_byte::Blank) byte = take();
    if (!byte) return std::nullopt;
    giveBack();
    bound_ = at_ + FieldText::kAreaSize;
    cut_ = false;
    FieldText text = collect(FieldRules::Numeric);
    bound_.reset();
    if (cut_) return std::nullopt;
    const Bytes collected = text.bytes();
    return ProbedField{std::string(collected.begin(), collected.end()),
                       lastEnd_ == FieldEnd::SameLine && commaLast_};
  }
  bool onlyBlankTextLeft(CallPlace where = {}) {
    noteCallSite(where);
    for (std::optional<Byte> byte = take(); byte; byte = take()) {
      if (std::string_view(" \t\r\n").find(static_cast<char>(*byte)) == std::string_view::npos) {
        return false;
      }
    }
    return true;
  }

  // The field scanner's byte source.
  std::optional<Byte> take() {
    if (at_ == bound_) {
      cut_ = true;
      return std::nullopt;
    }
    if (ended_ || at_ >= bytes_.size() || bytes_[at_] == '\x1A') {
      ended_ = true;
      return std::nullopt;
    }
    const auto byte = static_cast<Byte>(bytes_[at_++]);
    commaLast_ = byte == field_byte::Comma;
    return byte;
  }
  void giveBack() {
    --at_;
    commaLast_ = false;
  }

 private:
  FieldText collect(FieldRules rules) {
    FieldText text;
    lastEnd_ = scanField(*this, rules, text);
    return text;
  }

  std::string bytes_;
  std::size_t at_ = 0;
  bool ended_ = false;
  std::optional<std::size_t> bound_;  // a probe takes at most 255 bytes
  bool cut_ = false;
  bool commaLast_ = false;  // the byte taken last, not given back: a field ended at a comma
  FieldEnd lastEnd_ = FieldEnd::SameLine;
};

}  // namespace qzx::test
