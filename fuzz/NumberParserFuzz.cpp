// Any bytes as the text of a numeric field: both parsers give a value or raise 6 or 13,
// and never crash. The non-raising Integer reading agrees with parseInteger, and the text
// the formatter writes for a Single that was read is read again without error. The
// formatter's quick rounding agrees with its exact one, and the text it lays out in a write
// buffer is its own text without the blank. The scan's quick way for the usual text gives
// what the general way gives.
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "failure/RaiseError.h"
#include "recordtext/NumberScan.h"
#include "recordtext/NumberText.h"
#include "recordtext/SevenDigits.h"
#include "recordtext/SingleLayout.h"
#include "support/RunReset.h"

namespace {

using qzx::FailureCode;

void requireSameFormatting(qzx::Single value, std::string_view written) {
  if (value != 0 && std::isfinite(value)) {
    const qzx::DecimalDigits quick = qzx::sevenDigits(value);
    const qzx::DecimalDigits exact = qzx::exactSevenDigits(qzx::single_layout::decompose(value));
    if (quick.digits != exact.digits || quick.exponent != exact.exponent) std::abort();
  }
  std::array<qzx::Byte, qzx::kNumberTextRoom> room{};
  const std::size_t length = qzx::layOutSingle(value, room.data());
  if (!written.empty() && written.front() == ' ') written.remove_prefix(1);
  if (std::string_view{reinterpret_cast<const char*>(room.data()), length} != written) std::abort();
}

void requireSameScan(qzx::Bytes text) {
  const qzx::NumberScan quick = qzx::scanNumberText(text);
  const qzx::NumberScan general = qzx::scanAnyNumberText(text);
  if (std::bit_cast<std::uint64_t>(quick.value) != std::bit_cast<std::uint64_t>(general.value) ||
      quick.tooLarge != general.tooLarge || quick.plain != general.plain ||
      quick.mark != general.mark) {
    std::abort();
  }
}

void requireNumberError(FailureCode code) {
  if (code != qzx::error::Overflow && code != qzx::error::TypeMismatch) std::abort();
  qzx::test::forgetFailure();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const qzx::Bytes text{data, size};
  requireSameScan(text);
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
    requireSameFormatting(*single, view);
    // Throws out of the target, a finding, if the written text cannot be read.
    qzx::parseSingle(qzx::Bytes{reinterpret_cast<const std::uint8_t*>(view.data()), view.size()});
  }
  return 0;
}
