#pragma once
// The fields that the conversions' reading rules take: here, the read statements on the
// data file open under file number 1. The rules are written once over this small surface,
// so that tests can give them the fields of a file laid out in memory.
#include <optional>

#include "failure/CallSite.h"
#include "failure/SharedTypes.h"
#include "failure/String.h"
#include "recordtext/FieldScan.h"
#include "recordtext/FileAccess.h"
#include "recordtext/RecordText.h"

namespace qzx {

struct FileFields {
  static constexpr Integer kFileNumber = 1;

  void beginInput(CallPlace where = {}) { qzx::beginInput(kFileNumber, where); }
  void endInput(CallPlace where = {}) { qzx::endInput(where); }
  bool atEnd(CallPlace where = {}) { return endOfFile(kFileNumber, where) == kTrue; }
  FieldEnd inputInteger(Integer& variable, CallPlace where = {}) {
    return qzx::inputInteger(variable, where);
  }
  FieldEnd inputSingle(Single& variable, CallPlace where = {}) {
    return qzx::inputSingle(variable, where);
  }
  FieldEnd inputString(String& variable, CallPlace where = {}) {
    return qzx::inputString(variable, where);
  }
  std::optional<ProbedField> tryInputNumericField(CallPlace where = {}) {
    return qzx::tryInputNumericField(where);
  }
  bool onlyBlankTextLeft(CallPlace where = {}) { return qzx::onlyBlankTextLeft(where); }
  bool fieldFollows(CallPlace where = {}) { return qzx::fieldFollows(where); }
};

// One pass of a reading rule over a file's new contents, from their start, read under the
// data file's number as the file itself is read.
template <class Rule>
auto passOverNewContents(const NewContents& contents, Rule rule) {
  contents.openForReading();
  FileFields fields;
  const auto found = rule(fields);
  closeFile(FileFields::kFileNumber);
  return found;
}

}  // namespace qzx
