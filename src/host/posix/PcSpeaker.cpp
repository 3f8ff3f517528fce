// The PC speaker through its Linux input device: a tone event with the frequency starts the
// square wave, a tone event of 0 hertz stops it. The speaker gate and the timer's channel 2
// are the kernel driver's business.
#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <string>

#include "host/posix/PcSpeakerCalls.h"
#include "host/posix/Speakers.h"

namespace qzx::host {
namespace {

int realOpen(const char* path, int flags) { return ::open(path, flags); }
int realEventBits(int fd, unsigned type, unsigned long size, unsigned char* bits) {
  return ::ioctl(fd, EVIOCGBIT(type, size), bits);
}

constexpr PcSpeakerCalls kRealCalls{&realOpen, &realEventBits, &::write, &::close};
PcSpeakerCalls calls = kRealCalls;  // main routine only

constexpr int kEventDevicesTried = 32;

class PcSpeaker final : public Speaker {
 public:
  explicit PcSpeaker(int descriptor) : descriptor_(descriptor) {}
  ~PcSpeaker() override {
    sendTone(0);
    calls.close(descriptor_);
  }
  PcSpeaker(const PcSpeaker&) = delete;
  PcSpeaker& operator=(const PcSpeaker&) = delete;

  void startTone(std::uint16_t divisor, std::uint16_t) override {
    sendTone(divisor == 0 ? 0 : static_cast<int>(kTimerInputHertz / divisor));
  }
  void silence() override { sendTone(0); }

 private:
  // A refused write leaves the speaker as it was; the timing is the player's either way.
  void sendTone(int hertz) {
    input_event event{};
    event.type = EV_SND;
    event.code = SND_TONE;
    event.value = hertz;
    while (calls.write(descriptor_, &event, sizeof event) < 0 && errno == EINTR) {
    }
  }

  int descriptor_;
};

bool hasBit(const unsigned char* bits, int bit) {
  return (bits[bit / CHAR_BIT] >> (bit % CHAR_BIT)) & 1;
}

// An input device that takes tone events: the PC speaker (or another beeper).
bool takesToneEvents(int descriptor) {
  std::array<unsigned char, EV_MAX / CHAR_BIT + 1> types{};
  std::array<unsigned char, SND_MAX / CHAR_BIT + 1> sounds{};
  if (calls.eventBits(descriptor, 0, types.size(), types.data()) < 0) return false;
  if (!hasBit(types.data(), EV_SND)) return false;
  if (calls.eventBits(descriptor, EV_SND, sounds.size(), sounds.data()) < 0) return false;
  return hasBit(sounds.data(), SND_TONE);
}

int openForWriting(const std::string& path) {
  for (;;) {
    const int descriptor = calls.open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor >= 0 || errno != EINTR) return descriptor;
  }
}

}  // namespace

const PcSpeakerCalls& hostPcSpeakerCalls() { return kRealCalls; }
void usePcSpeakerCalls(const PcSpeakerCalls& replacement) { calls = replacement; }

std::unique_ptr<Speaker> pcSpeakerOn(int descriptor) {
  return std::make_unique<PcSpeaker>(descriptor);
}

std::unique_ptr<Speaker> openPcSpeaker() {
  for (int index = 0; index < kEventDevicesTried; ++index) {
    const int descriptor = openForWriting("/dev/input/event" + std::to_string(index));
    if (descriptor < 0) continue;
    if (takesToneEvents(descriptor)) return pcSpeakerOn(descriptor);
    calls.close(descriptor);
  }
  return nullptr;
}

}  // namespace qzx::host
