#pragma once
// The ALSA library calls of the ALSA speaker, in one table that tests can replace.
#include <alsa/asoundlib.h>

namespace qzx::host {

struct AlsaCalls {
  int (*setErrorHandler)(snd_lib_error_handler_t handler);
  int (*open)(snd_pcm_t** pcm, const char* name, snd_pcm_stream_t stream, int mode);
  int (*setParams)(snd_pcm_t* pcm, snd_pcm_format_t format, snd_pcm_access_t access,
                   unsigned channels, unsigned rate, int softResample, unsigned latency);
  int (*newSoftwareParams)(snd_pcm_sw_params_t** params);
  int (*currentSoftwareParams)(snd_pcm_t* pcm, snd_pcm_sw_params_t* params);
  int (*setStartThreshold)(snd_pcm_t* pcm, snd_pcm_sw_params_t* params, snd_pcm_uframes_t at);
  int (*applySoftwareParams)(snd_pcm_t* pcm, snd_pcm_sw_params_t* params);
  void (*freeSoftwareParams)(snd_pcm_sw_params_t* params);
  snd_pcm_state_t (*state)(snd_pcm_t* pcm);
  int (*prepare)(snd_pcm_t* pcm);
  int (*delay)(snd_pcm_t* pcm, snd_pcm_sframes_t* held);
  snd_pcm_sframes_t (*write)(snd_pcm_t* pcm, const void* samples, snd_pcm_uframes_t count);
  int (*recover)(snd_pcm_t* pcm, int error, int silent);
  int (*drop)(snd_pcm_t* pcm);
  int (*close)(snd_pcm_t* pcm);
  int (*freeConfiguration)();
};

// The library's own calls.
const AlsaCalls& hostAlsaCalls();

// The calls the ALSA speaker makes from now on: a copy of these (main routine only, while no
// speaker is open).
void useAlsaCalls(const AlsaCalls& calls);

}  // namespace qzx::host
