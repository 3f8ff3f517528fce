// The duration and frequency rules of playTone: lengths in service ticks, the divisors, and
// the values that are "Illegal function call".
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "console/ToneDivisor.h"
#include "console/ToneLength.h"
#include "failure/RaiseError.h"
#include "support/RunReset.h"

namespace qzx {
namespace {

struct LengthCase {
  Single duration;
  ToneAction action;
  std::uint16_t serviceTicks;
};

class ToneRules_Lengths : public testing::TestWithParam<LengthCase> {};

TEST_P(ToneRules_Lengths, AreTwentyTwoTimesTheDurationRoundedPlusHalfOfThat) {
  const LengthCase& row = GetParam();
  EXPECT_EQ(toneLength(row.duration), (ToneLength{row.action, row.serviceTicks}))
      << "duration " << row.duration;
}

INSTANTIATE_TEST_SUITE_P(
    Durations, ToneRules_Lengths,
    testing::Values(
        // the program's own tones
        LengthCase{0.5f, ToneAction::Queue, 16}, LengthCase{1.0f, ToneAction::Queue, 33},
        LengthCase{0.07f, ToneAction::Queue, 3},
        // halves go to the even neighbour: 5.5 -> 6, 16.5 -> 16
        LengthCase{0.25f, ToneAction::Queue, 9}, LengthCase{0.75f, ToneAction::Queue, 24},
        // n of 1 is one service tick; n of 0 (1/44 and below) is nothing at all
        LengthCase{1.0f / 22, ToneAction::Queue, 1}, LengthCase{1.0f / 44, ToneAction::Nothing, 0},
        LengthCase{0.01f, ToneAction::Nothing, 0},
        // zero, either sign, stops the tones
        LengthCase{0.0f, ToneAction::StopTones, 0}, LengthCase{-0.0f, ToneAction::StopTones, 0},
        // long durations: n and the length both stop at 65535
        LengthCase{2978.0f, ToneAction::Queue, 65535},
        LengthCase{65535.49f, ToneAction::Queue, 65535},
        LengthCase{65534.5f, ToneAction::Queue, 65535}));

class ToneRules_IllegalDurations : public testing::TestWithParam<Single> {};

TEST_P(ToneRules_IllegalDurations, AreIllegalFunctionCall) {
  try {
    toneLength(GetParam());
    FAIL() << "no failure for " << GetParam();
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.code, error::IllegalFunctionCall);
  }
  test::forgetFailure();
}

INSTANTIATE_TEST_SUITE_P(Durations, ToneRules_IllegalDurations,
                         testing::Values(-1.0f, -1e-30f, 65535.5f, 65536.0f, 1e30f,
                                         std::numeric_limits<Single>::infinity(),
                                         std::numeric_limits<Single>::quiet_NaN()));

TEST(ToneRules_Divisors, Are1193180OverTheFrequencyAndZeroForSilence) {
  struct Row {
    Integer frequency;
    std::uint16_t divisor;
  };
  for (const Row row : {Row{37, 32248}, Row{100, 11931}, Row{700, 1704}, Row{1000, 1193},
                        Row{32767, 36}, Row{0, kSilentDivisor}}) {
    EXPECT_EQ(toneDivisor(row.frequency), row.divisor) << row.frequency << " Hz";
  }
}

TEST(ToneRules_Divisors, BelowThirtySevenHertzOrNegativeAreIllegalFunctionCall) {
  for (const Integer frequency : {Integer{1}, Integer{36}, Integer{-1}, Integer{-32768}}) {
    try {
      toneDivisor(frequency);
      ADD_FAILURE() << "no failure for " << frequency << " Hz";
    } catch (const RunEnd& end) {
      EXPECT_EQ(end.code, error::IllegalFunctionCall) << frequency << " Hz";
    }
    test::forgetFailure();
  }
}

}  // namespace
}  // namespace qzx
