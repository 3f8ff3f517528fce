// ALSA's default playback device as the speaker: a square wave at 1193182 / divisor hertz,
// rendered into the device's buffer when each tone starts (and topped up while it sounds).
//
// Samples and time. Within a series (tones that follow each other without a gap) every tone
// boundary lies at an exact sample position, samplePosition(service ticks since the series
// began), so the lengths in samples add up to the series' length with no drift. The device
// plays kLeadMilliseconds behind the player: a series begins with that much silence, which
// keeps the buffer from running dry between the player's wakes. The device never paces the
// player: samples it does not take in time are dropped when the next tone starts.
#include <alsa/asoundlib.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <span>

#include "host/Sound.h"

namespace qzx::host {
namespace {

constexpr unsigned kRate = 48000;
constexpr unsigned kBufferMicroseconds = 250'000;
constexpr snd_pcm_sframes_t kLeadSamples = kRate * 40 / 1000;
constexpr std::int16_t kAmplitude = 8000;
constexpr std::int16_t kLow = -kAmplitude;
constexpr std::uint64_t kServiceTickPeriods = 2048;
constexpr std::size_t kChunkSamples = 1024;

// ALSA reports its complaints through this handler; the program prints nothing of them.
void swallowAlsaComplaint(const char*, int, const char*, int, const char*, ...) {}

std::uint64_t samplePosition(std::uint64_t serviceTicks) {
  return serviceTicks * kServiceTickPeriods * kRate / kTimerInputHertz;
}

class AlsaSpeaker final : public Speaker {
 public:
  explicit AlsaSpeaker(snd_pcm_t* pcm) : pcm_(pcm) {}
  ~AlsaSpeaker() override {
    snd_pcm_drop(pcm_);
    snd_pcm_close(pcm_);
    snd_config_update_free_global();
  }
  AlsaSpeaker(const AlsaSpeaker&) = delete;
  AlsaSpeaker& operator=(const AlsaSpeaker&) = delete;

  void startTone(std::uint16_t divisor, std::uint16_t serviceTicks) override {
    const bool follows = inSeries_;
    if (follows) {
      dropPending();
    } else {
      beginSeries();
    }
    if (!follows || divisor != divisor_) phase_ = 0.0;
    divisor_ = divisor;
    const std::uint64_t end = seriesTicks_ + serviceTicks;
    samplesLeft_ = samplePosition(end) - samplePosition(seriesTicks_);
    seriesTicks_ = end;
    feed();
  }

  void keepSounding() override { feed(); }

  void silence() override {
    feed();
    dropPending();
    inSeries_ = false;
  }

  void cutOff() override {
    dropPending();
    inSeries_ = false;
    snd_pcm_drop(pcm_);
  }

 private:
  // 1. A stopped or broken stream is made ready again. 2. The silence of the lead, less
  // what the device still holds of the series before (which plays first).
  void beginSeries() {
    const snd_pcm_state_t state = snd_pcm_state(pcm_);
    if (state != SND_PCM_STATE_RUNNING && state != SND_PCM_STATE_PREPARED) snd_pcm_prepare(pcm_);
    snd_pcm_sframes_t held = 0;
    if (snd_pcm_delay(pcm_, &held) < 0 || held < 0) held = 0;
    inSeries_ = true;
    seriesTicks_ = 0;
    divisor_ = 0;
    samplesLeft_ = static_cast<std::uint64_t>(std::max<snd_pcm_sframes_t>(0, kLeadSamples - held));
    feed();
  }

  // Writes what the device takes now, without waiting.
  void feed() {
    for (;;) {
      if (rendered_.empty()) {
        if (samplesLeft_ == 0) return;
        render(static_cast<std::size_t>(std::min<std::uint64_t>(samplesLeft_, kChunkSamples)));
      }
      const snd_pcm_sframes_t written =
          snd_pcm_writei(pcm_, rendered_.data(), rendered_.size());
      if (written < 0) {
        if (written != -EAGAIN) snd_pcm_recover(pcm_, static_cast<int>(written), 1);
        return;
      }
      rendered_ = rendered_.subspan(static_cast<std::size_t>(written));
      if (!rendered_.empty()) return;  // the device is full for now
    }
  }

  // A square wave: the first half of each period high, the second low.
  void render(std::size_t count) {
    const double step = divisor_ == 0 ? 0.0 : double(kTimerInputHertz) / divisor_ / kRate;
    for (std::size_t i = 0; i < count; ++i) {
      chunk_[i] = divisor_ == 0 ? std::int16_t{0} : (phase_ < 0.5 ? kAmplitude : kLow);
      phase_ += step;
      if (phase_ >= 1.0) phase_ -= 1.0;
    }
    samplesLeft_ -= count;
    rendered_ = std::span<const std::int16_t>{chunk_.data(), count};
  }

  // Samples of the tone before that the device has not taken: dropped.
  void dropPending() {
    samplesLeft_ = 0;
    rendered_ = {};
  }

  snd_pcm_t* pcm_;
  bool inSeries_ = false;
  std::uint64_t seriesTicks_ = 0;  // end of the tone being rendered, from the series' start
  std::uint64_t samplesLeft_ = 0;  // of the lead or the tone, not yet in the device
  std::uint16_t divisor_ = 0;
  double phase_ = 0.0;             // fraction of the period at the next sample
  std::array<std::int16_t, kChunkSamples> chunk_{};
  std::span<const std::int16_t> rendered_;  // rendered into chunk_, not yet in the device
};

bool configure(snd_pcm_t* pcm) {
  if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1, kRate, 1,
                         kBufferMicroseconds) < 0) {
    return false;
  }
  // The stream starts with its first samples, not when the buffer is full.
  snd_pcm_sw_params_t* software = nullptr;
  if (snd_pcm_sw_params_malloc(&software) < 0) return false;
  const bool ok = snd_pcm_sw_params_current(pcm, software) >= 0 &&
                  snd_pcm_sw_params_set_start_threshold(pcm, software, 1) >= 0 &&
                  snd_pcm_sw_params(pcm, software) >= 0;
  snd_pcm_sw_params_free(software);
  return ok;
}

}  // namespace

std::unique_ptr<Speaker> openAlsaSpeaker() {
  snd_lib_error_set_handler(&swallowAlsaComplaint);
  snd_pcm_t* pcm = nullptr;
  if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
    snd_config_update_free_global();
    return nullptr;
  }
  if (!configure(pcm)) {
    snd_pcm_close(pcm);
    snd_config_update_free_global();
    return nullptr;
  }
  return std::make_unique<AlsaSpeaker>(pcm);
}

}  // namespace qzx::host
