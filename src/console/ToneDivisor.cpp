/*
 * Divides a fixed dividend by the frequency, with 0 hertz set apart before the range check that
 * would refuse it.
 */
#include "console/ToneDivisor.h"

#include "failure/RaiseError.h"

namespace qzx {
namespace {

constexpr std::uint32_t kDivisorDividend = 1193180;
constexpr Integer kLowestAudibleFrequency = 37;  // the divisor fits the timer's 16 bits

}  // namespace

std::uint16_t toneDivisor(Integer frequency) {
  if (frequency == 0) return kSilentDivisor;
  // Negative values fail here too, so the unsigned cast below only sees 37 to 32767.
  if (frequency < kLowestAudibleFrequency) raiseError(error::IllegalFunctionCall);
  return static_cast<std::uint16_t>(kDivisorDividend / static_cast<std::uint32_t>(frequency));
}

}  // namespace qzx
