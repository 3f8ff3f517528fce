#include "failure/EndOfRun.h"

#include <array>
#include <vector>

#include "failure/RaiseError.h"

namespace qzx {
namespace {

// Main routine only.
std::array<void (*)(), 2> slots{};
std::vector<std::function<void()>> restores;

}  // namespace

void fillEndSlot(EndSlot slot, void (*action)()) { slots[static_cast<std::size_t>(slot)] = action; }

void runEndSlots() {
  for (void (*action)() : slots) {
    if (action == nullptr) continue;
    try {
      action();
    } catch (const RunEnd&) {
      // A second failure while the run ends (a file that cannot be closed): the run still
      // ends once, with the first report.
    }
  }
}

void registerRestore(std::function<void()> undo) { restores.push_back(std::move(undo)); }

void restoreAll() {
  while (!restores.empty()) {
    std::function<void()> undo = std::move(restores.back());
    restores.pop_back();
    undo();
  }
}

}  // namespace qzx
