#pragma once
// A routine that runs beside the main routine until it returns; joined, never detached, so
// that no thread outlives the run.
#include <functional>
#include <memory>

namespace qzx::host {

class Thread {
 public:
  Thread();
  ~Thread();  // joins
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // False when the host refuses a thread; the routine then never runs.
  bool start(std::function<void()> routine);
  bool running() const;
  void join();  // harmless when not running

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace qzx::host
