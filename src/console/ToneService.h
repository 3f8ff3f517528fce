#pragma once
// The rules of playTone, stopTones and the wait for the tones to end, over a clock, a
// rendezvous (the tones' lock and the wake-up) and a speaker, and the player routine that
// runs beside the main routine. The program runs one on the host's clock and threads
// (TonePlayer.cpp); tests run one on a clock they move by hand, with a recording speaker.
//
// Either side brings the queue up to the clock before it looks at it, so the foreground
// rule holds on the clock's time even when the player thread is woken late.
//
// The main routine's waits (the foreground wait, the wait for the tones to end) end the run
// as soon as a termination signal arrives; the player's own waits end when the end of the
// run stops it.
#include <memory>

#include "console/ToneQueue.h"
#include "failure/SharedTypes.h"
#include "host/Clock.h"
#include "host/Rendezvous.h"
#include "host/Sound.h"

namespace qzx {

class ToneService {
 public:
  ToneService(host::Clock& clock, host::Rendezvous& rendezvous);

  // playTone: the duration checks, the foreground wait, the frequency check, the queuing.
  void play(Integer frequency, Single duration);

  // The sounding tone is cut off, the waiting ones dropped.
  void stop();

  // Returns when no tone sounds or waits.
  void waitUntilQuiet();

  // The speaker from now on (the one before is released); a silent one until the first.
  void useSpeaker(std::unique_ptr<host::Speaker> speaker);

  // The player: times the tones until quitPlayer.
  void runPlayer();
  void quitPlayer();

 private:
  host::Clock& clock_;
  host::Rendezvous& rendezvous_;
  // Guarded by rendezvous_ (the tones' lock): shared by the main routine and the player.
  ToneQueue queue_;
  std::unique_ptr<host::Speaker> speaker_;
  bool quit_ = false;
};

}  // namespace qzx
