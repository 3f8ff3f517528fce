// ALSA's default playback device as the speaker: the square wave rendered into the device's
// buffer when each tone starts (and topped up while it sounds). The device never paces the
// player: it takes what fits now, and the rest of a tone is dropped when the next starts.
#include <alsa/asoundlib.h>

#include <cstdarg>
#include <span>

#include "host/SampleSpeaker.h"
#include "host/posix/Speakers.h"

namespace qzx::host {
namespace {

constexpr unsigned kBufferMicroseconds = 250'000;

// ALSA reports its complaints through this handler; the program prints nothing of them.
void swallowAlsaComplaint(const char*, int, const char*, int, const char*, ...) {}

class AlsaSpeaker final : public SampleSpeaker {
 public:
  explicit AlsaSpeaker(snd_pcm_t* pcm) : pcm_(pcm) {}
  ~AlsaSpeaker() override {
    snd_pcm_drop(pcm_);
    snd_pcm_close(pcm_);
    snd_config_update_free_global();
  }
  AlsaSpeaker(const AlsaSpeaker&) = delete;
  AlsaSpeaker& operator=(const AlsaSpeaker&) = delete;

 private:
  void prepare() override {
    const snd_pcm_state_t state = snd_pcm_state(pcm_);
    if (state != SND_PCM_STATE_RUNNING && state != SND_PCM_STATE_PREPARED) snd_pcm_prepare(pcm_);
  }

  std::uint64_t samplesHeld() override {
    snd_pcm_sframes_t held = 0;
    if (snd_pcm_delay(pcm_, &held) < 0 || held < 0) return 0;
    return static_cast<std::uint64_t>(held);
  }

  std::size_t write(std::span<const std::int16_t> samples) override {
    const snd_pcm_sframes_t written = snd_pcm_writei(pcm_, samples.data(), samples.size());
    if (written < 0) {
      if (written != -EAGAIN) snd_pcm_recover(pcm_, static_cast<int>(written), 1);
      return 0;
    }
    return static_cast<std::size_t>(written);
  }

  void dropHeld() override { snd_pcm_drop(pcm_); }

  snd_pcm_t* pcm_;
};

bool configure(snd_pcm_t* pcm) {
  if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                         SquareWave::kRate, 1, kBufferMicroseconds) < 0) {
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
