// The program's tone player: one ToneService on the host's monotonic clock, its player
// thread, and the speaker chosen beside it at start-up so that opening a sound device never
// holds up the dialogue (the tones are timed, silently, until the device is ready).
#include "console/TonePlayer.h"

#include <memory>

#include "console/ToneService.h"
#include "failure/CallSite.h"
#include "failure/EndOfRun.h"
#include "failure/RaiseError.h"
#include "host/Rendezvous.h"
#include "host/Thread.h"

namespace qzx {
namespace {

struct RunningPlayer {
  std::unique_ptr<host::Rendezvous> rendezvous = host::makeRendezvous();
  ToneService service{host::monotonicClock(), *rendezvous};
  host::Thread player;
  host::Thread speakerChoice;
};

// Main routine only: set by the first tone or the start-up, cleared by stopTones.
std::unique_ptr<RunningPlayer> running;

// A host that refuses the threads still gets the tones' timing: playTone and
// waitForTonesToEnd bring the queue up to the clock themselves.
ToneService& runningService() {
  if (!running) {
    running = std::make_unique<RunningPlayer>();
    ToneService& service = running->service;
    running->player.start([&service] { service.runPlayer(); });
    running->speakerChoice.start(
        [&service] { service.useSpeaker(host::openFirstWorkingSpeaker()); });
  }
  return running->service;
}

}  // namespace

void setUpTonePlayer() {
  fillEndSlot(EndSlot::StopTones, &stopTones);
  registerRestore(&stopTones);  // the player joined and the device released on every way out
  runningService();
}

void playTone(Integer frequency, Single duration, const std::source_location& where) {
  noteCallSiteAndEndRunIfSignalled(where);
  runningService().play(frequency, duration);
}

// 1. The sound ends now. 2. The speaker choice and the player finish. 3. The device is
// released with the service.
void stopTones() {
  if (!running) return;
  running->service.stop();
  running->speakerChoice.join();
  running->service.quitPlayer();
  running->player.join();
  running.reset();
}

void waitForTonesToEnd() {
  if (running) running->service.waitUntilQuiet();
}

}  // namespace qzx
