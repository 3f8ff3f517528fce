#pragma once
// The fields that the conversions' reading rules take: here, the read statements on the
// data file open under file number 1. The rules are written once over this small surface,
// so that tests can give them the fields of a file laid out in memory.
#include <optional>

#include "failure/CallSite.h"
#include "failure/SharedTypes.h"
#include "failure/String.h"
#include "recordtext/FieldScan.h"
#include "recordtext/RecordText.h"

namespace qzx {

struct FileFields {
  static constexpr Integer kFileNumber = 1;

  void beginInput(CallPlace where = {}) { qzx::beginInput(kFileNumber, where); }
  void endInput(CallPlace where = {}) { qzx::endInput(where); }
  bool atEnd(CallPlace where = {}) { return endOfFile(kFileNumber, where) == kTrue; }
  void inputInteger(Integer& variable, CallPlace where = {}) { qzx::inputInteger(variable, where); }
  void inputSingle(Single& variable, CallPlace where = {}) { qzx::inputSingle(variable, where); }
  void inputString(String& variable, CallPlace where = {}) { qzx::inputString(variable, where); }
  FieldEnd lastFieldEnd() const { return qzx::lastFieldEnd(); }
  std::optional<ProbedField> tryInputNumericField(CallPlace where = {}) {
    return qzx::tryInputNumericField(where);
  }
  bool onlyBlankTextLeft(CallPlace where = {}) { return qzx::onlyBlankTextLeft(where); }
};

}  // namespace qzx
