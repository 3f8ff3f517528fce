// ALSA's default playback device as the speaker: the square wave rendered into the device's
// buffer when each tone starts (and topped up while it sounds). The device never paces the
// player: it takes what fits now, and the rest of a tone is dropped when the next starts.
#include <alsa/asoundlib.h>

#include <cstdarg>
#include <span>

#include "host/SampleSpeaker.h"
#include "host/posix/AlsaCalls.h"
#include "host/posix/Speakers.h"

namespace qzx::host {
namespace {

constexpr unsigned kBufferMicroseconds = 250'000;

constexpr AlsaCalls kRealCalls{
    &snd_lib_error_set_handler,
    &snd_pcm_open,
    &snd_pcm_set_params,
    &snd_pcm_sw_params_malloc,
    &snd_pcm_sw_params_current,
    &snd_pcm_sw_params_set_start_threshold,
    &snd_pcm_sw_params,
    &snd_pcm_sw_params_free,
    &snd_pcm_state,
    &snd_pcm_prepare,
    &snd_pcm_delay,
    &snd_pcm_writei,
    &snd_pcm_recover,
    &snd_pcm_drop,
    &snd_pcm_close,
    &snd_config_update_free_global,
};
AlsaCalls calls = kRealCalls;  // main routine only

// ALSA reports its complaints through this handler; the program prints nothing of them.
void swallowAlsaComplaint(const char*, int, const char*, int, const char*, ...) {}

class AlsaSpeaker final : public SampleSpeaker {
 public:
  explicit AlsaSpeaker(snd_pcm_t* pcm) : pcm_(pcm) {}
  ~AlsaSpeaker() override {
    calls.drop(pcm_);
    calls.close(pcm_);
    calls.freeConfiguration();
  }
  AlsaSpeaker(const AlsaSpeaker&) = delete;
  AlsaSpeaker& operator=(const AlsaSpeaker&) = delete;

 private:
  void prepare() override {
    const snd_pcm_state_t state = calls.state(pcm_);
    if (state != SND_PCM_STATE_RUNNING && state != SND_PCM_STATE_PREPARED) calls.prepare(pcm_);
  }

  std::uint64_t samplesHeld() override {
    snd_pcm_sframes_t held = 0;
    if (calls.delay(pcm_, &held) < 0 || held < 0) return 0;
    return static_cast<std::uint64_t>(held);
  }

  std::size_t write(std::span<const std::int16_t> samples) override {
    const snd_pcm_sframes_t written = calls.write(pcm_, samples.data(), samples.size());
    if (written < 0) {
      if (written != -EAGAIN) calls.recover(pcm_, static_cast<int>(written), 1);
      return 0;
    }
    return static_cast<std::size_t>(written);
  }

  void dropHeld() override { calls.drop(pcm_); }

  snd_pcm_t* pcm_;
};

bool configure(snd_pcm_t* pcm) {
  if (calls.setParams(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1, SquareWave::kRate,
                      1, kBufferMicroseconds) < 0) {
    return false;
  }
  // The stream starts with its first samples, not when the buffer is full.
  snd_pcm_sw_params_t* software = nullptr;
  if (calls.newSoftwareParams(&software) < 0) return false;
  const bool ok = calls.currentSoftwareParams(pcm, software) >= 0 &&
                  calls.setStartThreshold(pcm, software, 1) >= 0 &&
                  calls.applySoftwareParams(pcm, software) >= 0;
  calls.freeSoftwareParams(software);
  return ok;
}

}  // namespace

const AlsaCalls& hostAlsaCalls() { return kRealCalls; }
void useAlsaCalls(const AlsaCalls& replacement) { calls = replacement; }

std::unique_ptr<Speaker> openAlsaSpeaker() {
  calls.setErrorHandler(&swallowAlsaComplaint);
  snd_pcm_t* pcm = nullptr;
  if (calls.open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
    calls.freeConfiguration();
    return nullptr;
  }
  if (!configure(pcm)) {
    calls.close(pcm);
    calls.freeConfiguration();
    return nullptr;
  }
  return std::make_unique<AlsaSpeaker>(pcm);
}

}  // namespace qzx::host
