#pragma once
// A speaker that renders the square wave (SquareWave) into a sound device that plays samples:
// the steps of a series are the same for every such device, which only says what it still
// holds, takes what fits now, and drops what it holds.
#include <cstdint>
#include <span>

#include "host/Sound.h"
#include "host/SquareWave.h"

namespace qzx::host {

class SampleSpeaker : public Speaker {
 public:
  void startTone(std::uint16_t divisor, std::uint16_t serviceTicks) final;
  void keepSounding() final { feed(); }
  void silence() final;
  void cutOff() final;

 protected:
  // A stopped or broken device is made ready again before a series.
  virtual void prepare() {}
  // Samples handed over and not played yet.
  virtual std::uint64_t samplesHeld() = 0;
  // Hands over what the device takes now, without waiting; how many it took.
  virtual std::size_t write(std::span<const std::int16_t> samples) = 0;
  // Whatever the device holds is dropped at once.
  virtual void dropHeld() = 0;

 private:
  void beginSeries();
  void feed();

  SquareWave wave_;
};

}  // namespace qzx::host
