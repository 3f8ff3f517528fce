// The PC speaker's tone events, written to a pipe in place of the input device, and the
// search for the device among input devices that a replaced call table makes up.
#include <gtest/gtest.h>
#include <linux/input.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/posix/PcSpeakerCalls.h"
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

// Made-up input devices: those that open are pipes, some of them taking tone events.
struct InputDevices {
  const char* name;
  std::set<int> opening;
  std::set<int> takingTones;
  int speaker;  // the device the speaker is on, or -1 for none
};

const InputDevices* devices = nullptr;
std::map<int, int> deviceOfWriteEnd;  // descriptor -> device number
std::map<int, int> readEndOfDevice;   // device number -> the test's end
std::set<int> devicesClosed;

int openMadeUpDevice(const char* path, int) {
  const char* const prefix = "/dev/input/event";
  if (std::strncmp(path, prefix, std::strlen(prefix)) != 0) {
    errno = ENOENT;
    return -1;
  }
  const int device = std::atoi(path + std::strlen(prefix));
  if (devices->opening.count(device) == 0) {
    errno = EACCES;
    return -1;
  }
  int ends[2];
  if (::pipe(ends) != 0) return -1;
  deviceOfWriteEnd[ends[1]] = device;
  readEndOfDevice[device] = ends[0];
  return ends[1];
}

int madeUpEventBits(int fd, unsigned type, unsigned long size, unsigned char* bits) {
  std::memset(bits, 0, size);
  if (devices->takingTones.count(deviceOfWriteEnd.at(fd)) == 0) return 0;
  const unsigned bit = type == 0 ? EV_SND : SND_TONE;
  bits[bit / CHAR_BIT] = static_cast<unsigned char>(1U << (bit % CHAR_BIT));
  return 0;
}

int closeMadeUpDevice(int fd) {
  devicesClosed.insert(deviceOfWriteEnd.at(fd));
  return ::close(fd);
}

class PcSpeaker_Search : public testing::TestWithParam<InputDevices> {
 protected:
  void SetUp() override {
    devices = &GetParam();
    usePcSpeakerCalls(
        {&openMadeUpDevice, &madeUpEventBits, hostPcSpeakerCalls().write, &closeMadeUpDevice});
  }
  void TearDown() override {
    usePcSpeakerCalls(hostPcSpeakerCalls());
    for (const auto& [device, fd] : readEndOfDevice) ::close(fd);
    deviceOfWriteEnd.clear();
    readEndOfDevice.clear();
    devicesClosed.clear();
  }
};

TEST_P(PcSpeaker_Search, TakesTheFirstDeviceWithTonesAndClosesEveryOther) {
  const InputDevices& row = GetParam();
  {
    auto speaker = openPcSpeaker();
    ASSERT_EQ(speaker != nullptr, row.speaker >= 0);
    std::set<int> othersOpened;
    for (const auto& [device, fd] : readEndOfDevice) {
      if (device != row.speaker) othersOpened.insert(device);
    }
    EXPECT_EQ(devicesClosed, othersOpened) << "a device left open, or the speaker's closed";
    if (speaker) speaker->startTone(1193, 33);
  }
  if (row.speaker >= 0) {
    EXPECT_TRUE(devicesClosed.count(row.speaker) == 1) << "the speaker's device left open";
    EXPECT_EQ(toneEventsFrom(readEndOfDevice.at(row.speaker)), (std::vector<int>{1000, 0}));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Devices, PcSpeaker_Search,
    testing::Values(InputDevices{"NoneOpens", {}, {}, -1},
                    InputDevices{"NoneTakesTones", {0, 3}, {}, -1},
                    InputDevices{"TheFirstWithTones", {1, 4, 7, 9}, {7, 9}, 7}),
    [](const testing::TestParamInfo<InputDevices>& row) { return row.param.name; });

}  // namespace
}  // namespace qzx::host
