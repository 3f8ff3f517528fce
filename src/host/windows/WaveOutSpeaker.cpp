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

#include "host/SampleSpeaker.h"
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

class WaveOutSpeaker final : public SampleSpeaker {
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

 private:
  static bool playing(const Block& block) {
    return (block.header.dwFlags & WHDR_PREPARED) && !(block.header.dwFlags & WHDR_DONE);
  }

  std::uint64_t samplesHeld() override {
    std::uint64_t held = 0;
    for (const Block& block : blocks_) {
      if (playing(block)) held += block.header.dwBufferLength / sizeof(std::int16_t);
    }
    return held;
  }

  // Fills and hands over the free blocks in ring order.
  std::size_t write(std::span<const std::int16_t> samples) override {
    std::size_t taken = 0;
    while (taken < samples.size()) {
      Block& block = blocks_[next_];
      if (playing(block)) break;  // the device is full for now
      const std::span<const std::int16_t> part =
          samples.subspan(taken, std::min(samples.size() - taken, kBlockSamples));
      if (!handOver(block, part)) break;
      taken += part.size();
      next_ = (next_ + 1) % kBlocks;
    }
    return taken;
  }

  void dropHeld() override { ::waveOutReset(device_); }  // every block comes back as done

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
    return true;
  }

  HWAVEOUT device_;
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
