#pragma once
// The fields of a file laid out in memory, for the conversions' reading rules: the same
// field scanner, value rule and number parser as the read statements on a file, over plain
// bytes that a Ctrl-Z ends. Every operation notes its call site, as the read statements do.
#include <algorithm>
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
    return unread().empty() && !refill();
  }
  FieldEnd inputInteger(Integer& variable, CallPlace where = {}) {
    noteCallSite(where);
    FieldText text;
    const FieldEnd end = scanField(*this, FieldRules::Numeric, text);
    variable = parseInteger(text.bytes());
    return end;
  }
  FieldEnd inputSingle(Single& variable, CallPlace where = {}) {
    noteCallSite(where);
    FieldText text;
    const FieldEnd end = scanField(*this, FieldRules::Numeric, text);
    variable = parseSingle(text.bytes());
    return end;
  }
  FieldEnd inputString(String& variable, CallPlace where = {}) {
    noteCallSite(where);
    FieldText text;
    const FieldEnd end = scanField(*this, FieldRules::String, text);
    variable = String{stringFieldValue(text)};
    return end;
  }
  std::optional<ProbedField> tryInputNumericField(CallPlace where = {}) {
    noteCallSite(where);
    while (!atEnd() && unread().front() == field_byte::Blank) consume(1);
    if (atEnd()) return std::nullopt;
    bound_ = probeBound();
    cut_ = false;
    FieldText text;
    const FieldEnd end = scanField(*this, FieldRules::Numeric, text);
    bound_.reset();
    const Bytes collected = text.bytes();
    return ProbedField{std::string(collected.begin(), collected.end()), end == FieldEnd::SameLine,
                       end, cut_};
  }
  bool onlyBlankTextLeft(CallPlace where = {}) {
    noteCallSite(where);
    while (!atEnd()) {
      if (std::string_view(" \t\r\n\0", 5).find(static_cast<char>(unread().front())) ==
          std::string_view::npos) {
        return false;
      }
      consume(1);
    }
    return true;
  }
  bool fieldFollows(CallPlace where = {}) {
    noteCallSite(where);
    while (!atEnd() && unread().front() == field_byte::Blank) consume(1);
    return !atEnd();
  }

  // The field scanner's source: the whole file is one block, up to a Ctrl-Z (or, while a
  // field is probed, up to its 255th byte other than a blank).
  Bytes unread() const {
    const std::size_t end = std::min(viewEnd(), bound_.value_or(bytes_.size()));
    return {reinterpret_cast<const Byte*>(bytes_.data()) + at_, end - at_};
  }
  void consume(std::size_t count) { at_ += count; }
  bool refill() {
    if (bound_ && at_ == *bound_ && at_ < viewEnd()) cut_ = true;
    return false;
  }

 private:
  std::size_t viewEnd() const { return std::min(bytes_.find('\x1A'), bytes_.size()); }

  // Where a probed field starting here has taken 255 bytes other than blanks: blanks are
  // never part of a numeric field's text, so they do not count.
  std::size_t probeBound() const {
    std::size_t at = at_;
    for (std::size_t counted = 0; at < viewEnd(); ++at) {
      if (bytes_[at] == ' ') continue;
      if (counted == FieldText::kAreaSize) break;
      ++counted;
    }
    return at;
  }

  std::string bytes_;
  std::size_t at_ = 0;
  std::optional<std::size_t> bound_;  // a probe takes at most 255 bytes besides blanks
  bool cut_ = false;
};

}  // namespace qzx::test
