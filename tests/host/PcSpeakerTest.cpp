// The PC speaker's tone events, written to a pipe in place of the input device.
#include <gtest/gtest.h>
#include <linux/input.h>
#include <unistd.h>

#include <vector>

#include "host/posix/Speakers.h"

namespace qzx::host {
namespace {

std::vector<int> toneEventsFrom(int descriptor) {
  std::vector<int> hertz;
  input_event event{};
  while (::read(descriptor, &event, sizeof event) == sizeof event) {
    EXPECT_EQ(event.type, EV_SND);
    EXPECT_EQ(event.code, SND_TONE);
    hertz.push_back(event.value);
  }
  return hertz;
}

TEST(PcSpeaker, SendsTheToneOfTheTimerInputOverTheDivisorAndZeroForQuiet) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  {
    auto speaker = pcSpeakerOn(ends[1]);
    speaker->startTone(1193, 33);   // 1000 Hz tone (1193182 / 1193)
    speaker->startTone(0, 16);      // a silent tone
    speaker->startTone(32248, 33);  // 37 Hz
    speaker->silence();
    speaker->startTone(36, 3);      // 32767 Hz
    speaker->cutOff();
  }  // released: quiet once more, and the descriptor closed
  EXPECT_EQ(toneEventsFrom(ends[0]), (std::vector<int>{1000, 0, 37, 0, 33143, 0, 0}));
  ::close(ends[0]);
}

}  // namespace
}  // namespace qzx::host
