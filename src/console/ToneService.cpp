/*
 * Runs the tone queue for the main routine and the player under one lock. play and waitUntilQuiet
 * bring the queue up to the clock, test it, sleep and then test again, so an early wake does no
 * harm. runPlayer keeps the speaker in step in the same way, and play, stop and quitPlayer wake it
 * so that it works out its next wake time afresh.
 */
#include "console/ToneService.h"

#include <algorithm>
#include <mutex>

#include "console/ToneDivisor.h"
#include "console/ToneLength.h"
#include "failure/RaiseError.h"

namespace qzx {

ToneService::ToneService(host::Clock& clock, host::Rendezvous& rendezvous)
    : clock_(clock), rendezvous_(rendezvous), speaker_(std::make_unique<host::SilentSpeaker>()) {}

void ToneService::play(Integer frequency, Single duration) {
  const ToneLength length = toneLength(duration);
  // This return and the next come before the frequency check, so a bad frequency raises no error
  // with a duration of zero or one too short to sound.
  if (length.action == ToneAction::StopTones) return stop();
  if (length.action == ToneAction::Nothing) return;

  std::unique_lock held{rendezvous_};
  for (;;) {
    queue_.advanceTo(clock_.now(), *speaker_);
    if (!queue_.mustWait(clock_.now())) break;
    rendezvous_.sleepUntil(queue_.nextWaitCheck());
    endRunIfSignalled();  // the lock is let go as the run unwinds
  }
  const std::uint16_t divisor = toneDivisor(frequency);  // checked after the wait
  queue_.push({divisor, length.serviceTicks}, clock_.now(), *speaker_);
  rendezvous_.wakeAll();
}

void ToneService::stop() {
  std::unique_lock held{rendezvous_};
  queue_.dropAll();
  speaker_->cutOff();
  rendezvous_.wakeAll();
}

void ToneService::waitUntilQuiet() {
  std::unique_lock held{rendezvous_};
  for (;;) {
    queue_.advanceTo(clock_.now(), *speaker_);
    if (queue_.idle()) return;
    rendezvous_.sleepUntil(queue_.soundingEnds());
    endRunIfSignalled();
  }
}

void ToneService::useSpeaker(std::unique_ptr<host::Speaker> speaker) {
  // Keeps the present speaker, so speaker_ is never null and its users need no check.
  if (!speaker) return;
  std::unique_lock held{rendezvous_};
  // The parameter now owns the old speaker and outlives held, so the old one is destroyed after
  // the lock is released.
  speaker_.swap(speaker);
}

void ToneService::runPlayer() {
  std::unique_lock held{rendezvous_};
  while (!quit_) {
    const host::Instant now = clock_.now();
    queue_.advanceTo(now, *speaker_);
    host::Instant wake = host::kNever;
    if (!queue_.idle()) {
      speaker_->keepSounding();
      // A long tone still wakes the player every kFeedServiceTicks, since keepSounding has to be
      // called again before the tone ends.
      wake = std::min(queue_.soundingEnds(), instantOfTick(now, host::kFeedServiceTicks));
    }
    rendezvous_.waitForWake(wake);
  }
}

void ToneService::quitPlayer() {
  std::unique_lock held{rendezvous_};
  quit_ = true;
  rendezvous_.wakeAll();
}

}  // namespace qzx
