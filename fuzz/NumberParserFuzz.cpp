// Any bytes as the text of a numeric field: both parsers give a value or raise 6 or 13,
// and never crash. The non-raising Integer reading agrees with parseInteger, and the text
// the formatter writes for a Single that was read is read again without error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "failure/RaiseError.h"
#include "recordtext/NumberText.h"
#include "support/RunReset.h"

namespace {

using qzx::FailureCode;

void requireNumberError(FailureCode code) {
  if (code != qzx::error::Overflow && code != qzx::error::TypeMismatch) std::abort();
  qzx::test::forgetFailure();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const qzx::Bytes text{data, size};
  std::optional<qzx::Integer> integer;
  try {
    integer = qzx::parseInteger(text);
  } catch (const qzx::RunEnd& end) {
    requireNumberError(end.code);
  }
  if (qzx::integerFieldValue(text) != integer) std::abort();
  std::optional<qzx::Single> single;
  try {
    single = qzx::parseSingle(text);
  } catch (const qzx::RunEnd& end) {
    requireNumberError(end.code);
  }
  if (single) {
    const qzx::NumberText written = qzx::formatSingle(*single);
    const std::string_view view = written.view();
    // Throws out of the target, a finding, if the written text cannot be read.
    qzx::parseSingle(qzx::Bytes{reinterpret_cast<const std::uint8_t*>(view.data()), view.size()});
  }
  return 0;
}
