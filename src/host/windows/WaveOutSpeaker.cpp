// Windows' waveOut device as the speaker: the square wave rendered into a ring of blocks that
// the device plays one after the other, each handed over as soon as it is filled. The device
// never paces the player: blocks still playing are left alone, and what does not fit now
// waits for the player's next call, or is dropped when the next tone starts.
#include <windows.h>
// after windows.h, which it needs
#include <mmsystem.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "host/Sound.h"
#include "host/SquareWave.h"
#include "host/windows/Speakers.h"

namespace qzx::host {
namespace {

constexpr std::size_t kBlockSamples = SquareWave::kRate / 100;  // 10 ms
constexpr std::size_t kBlocks = 32;
constexpr WORD kBitsPerSample = 16;

struct Block {
  WAVEHDR header{};
  std::array<std::int16_t, kBlockSamples> samples{};
};

class WaveOutSpeaker final : public Speaker {
 public:
  explicit WaveOutSpeaker(HWAVEOUT device) : device_(device) {}
  ~WaveOutSpeaker() override {
    ::waveOutReset(device_);
    for (Block& block : blocks_) {
      if (block.header.dwFlags & WHDR_PREPARED) {
        ::waveOutUnprepareHeader(device_, &block.header, sizeof block.header);
      }
    }
    ::waveOutClose(device_);
  }
  WaveOutSpeaker(const WaveOutSpeaker&) = delete;
  WaveOutSpeaker& operator=(const WaveOutSpeaker&) = delete;

  void startTone(std::uint16_t divisor, std::uint16_t serviceTicks) override {
    if (!wave_.inSeries()) beginSeries();
    wave_.startTone(divisor, serviceTicks);
    feed();
  }

  void keepSounding() override { feed(); }

  void silence() override {
    feed();
    wave_.endSeries();
  }

  void cutOff() override {
    wave_.endSeries();
    ::waveOutReset(device_);  // every block comes back as done
  }

 private:
  // The silence of the lead, less what the device still holds of the series before.
  void beginSeries() {
    const std::uint64_t held = samplesHeld();
    wave_.beginSeries(held < SquareWave::kLeadSamples ? SquareWave::kLeadSamples - held : 0);
    feed();
  }

  std::uint64_t samplesHeld() {
    std::uint64_t held = 0;
    for (const Block& block : blocks_) {
      if (playing(block)) held += block.header.dwBufferLength / sizeof(std::int16_t);
    }
    return held;
  }

  static bool playing(const Block& block) {
    return (block.header.dwFlags & WHDR_PREPARED) && !(block.header.dwFlags & WHDR_DONE);
  }

  // Fills and hands over the free blocks in ring order, without waiting.
  void feed() {
    for (;;) {
      Block& block = blocks_[next_];
      if (playing(block)) return;  // the device is full for now
      const std::span<const std::int16_t> samples = wave_.pending();
      if (samples.empty()) return;
      if (!handOver(block, samples.first(std::min(samples.size(), kBlockSamples)))) return;
      next_ = (next_ + 1) % kBlocks;
    }
  }

  bool handOver(Block& block, std::span<const std::int16_t> samples) {
    if (block.header.dwFlags & WHDR_PREPARED) {
      ::waveOutUnprepareHeader(device_, &block.header, sizeof block.header);
    }
    std::memcpy(block.samples.data(), samples.data(), samples.size_bytes());
    block.header = WAVEHDR{};
    block.header.lpData = reinterpret_cast<LPSTR>(block.samples.data());
    block.header.dwBufferLength = static_cast<DWORD>(samples.size_bytes());
    if (::waveOutPrepareHeader(device_, &block.header, sizeof block.header) != MMSYSERR_NOERROR) {
      return false;
    }
    if (::waveOutWrite(device_, &block.header, sizeof block.header) != MMSYSERR_NOERROR) {
      ::waveOutUnprepareHeader(device_, &block.header, sizeof block.header);
      return false;
    }
    wave_.taken(samples.size());
    return true;
  }

  HWAVEOUT device_;
  SquareWave wave_;
  std::array<Block, kBlocks> blocks_{};
  std::size_t next_ = 0;
};

}  // namespace

std::unique_ptr<Speaker> openWaveOutSpeaker() {
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = 1;
  format.nSamplesPerSec = SquareWave::kRate;
  format.wBitsPerSample = kBitsPerSample;
  format.nBlockAlign = kBitsPerSample / 8;
  format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
  HWAVEOUT device = nullptr;
  if (::waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) {
    return nullptr;
  }
  return std::make_unique<WaveOutSpeaker>(device);
}

}  // namespace qzx::host
