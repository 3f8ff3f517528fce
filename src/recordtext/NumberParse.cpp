// The two parsers: the scanned number narrowed to an Integer or a Single. The checks run in
// a fixed order: the type mark (13) before the magnitude (6). Both roundings are to nearest,
// ties to even.
#include <cmath>

#include "failure/RaiseError.h"
#include "recordtext/NumberScan.h"
#include "recordtext/NumberText.h"

namespace qzx {
namespace {

inline constexpr double kMinInteger = -32768.0;
inline constexpr double kMaxInteger = 32767.0;
// Halfway between the largest Single, (2 - 2^-23) * 2^127, and 2^128: from here on a Double
// rounds beyond the largest Single (the halfway point itself rounds to the even 2^128).
inline constexpr double kSingleOverflowThreshold = 0x1.ffffffp127;

template <typename Value>
struct Reading {
  FailureCode failure = 0;
  Value value{};
};

FailureCode markFailure(const NumberScan& scan) {
  if (scan.mark == TypeMark::Percent &&
      (!scan.plain || scan.value < kMinInteger || scan.value > kMaxInteger))
    return error::TypeMismatch;
  if (scan.mark == TypeMark::Ampersand && !scan.plain) return error::TypeMismatch;
  return 0;
}

Reading<Integer> readInteger(Bytes fieldText) {
  const NumberScan scan = scanNumberText(fieldText);
  if (const FailureCode failure = markFailure(scan)) return {failure};
  if (scan.tooLarge) return {error::Overflow};
  // The default rounding mode rounds to nearest, ties to even; the program never changes it.
  // A plain number is whole already.
  const double rounded = scan.plain ? scan.value : std::nearbyint(scan.value);
  if (rounded < kMinInteger || rounded > kMaxInteger) return {error::Overflow};
  return {0, static_cast<Integer>(rounded)};
}

Reading<Single> readSingle(Bytes fieldText) {
  const NumberScan scan = scanNumberText(fieldText);
  if (const FailureCode failure = markFailure(scan)) return {failure};
  if (scan.tooLarge || std::fabs(scan.value) >= kSingleOverflowThreshold) return {error::Overflow};
  return {0, static_cast<Single>(scan.value)};
}

}  // namespace

Integer parseInteger(Bytes fieldText) {
  const Reading<Integer> reading = readInteger(fieldText);
  if (reading.failure != 0) raiseError(reading.failure);
  return reading.value;
}

Single parseSingle(Bytes fieldText) {
  const Reading<Single> reading = readSingle(fieldText);
  if (reading.failure != 0) raiseError(reading.failure);
  return reading.value;
}

std::optional<Integer> integerFieldValue(Bytes fieldText) {
  const Reading<Integer> reading = readInteger(fieldText);
  if (reading.failure != 0) return std::nullopt;
  return reading.value;
}

}  // namespace qzx
