#include "rewrite/RecoveryRules.h"

#include <algorithm>
#include <cassert>

namespace qzx::host {
namespace {

bool sameBytes(Bytes a, Bytes b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); }

// One place of the file: the old byte, the new one, or past the shorter length a zero.
bool interruptedByte(std::size_t at, Byte byte, Bytes oldContents, Bytes newContents,
                     std::size_t shorter) {
  if (at < oldContents.size() && byte == oldContents[at]) return true;
  if (at < newContents.size() && byte == newContents[at]) return true;
  return at >= shorter && byte == 0;
}

}  // namespace

FileAfterCrash fileAfterCrash(Bytes file, Bytes oldContents, Bytes newContents) {
  if (sameBytes(file, newContents)) return FileAfterCrash::New;
  if (sameBytes(file, oldContents)) return FileAfterCrash::Old;
  const std::size_t shorter = std::min(oldContents.size(), newContents.size());
  const std::size_t longer = std::max(oldContents.size(), newContents.size());
  if (file.size() < shorter || file.size() > longer) return FileAfterCrash::Changed;
  for (std::size_t at = 0; at < file.size(); ++at) {
    if (!interruptedByte(at, file[at], oldContents, newContents, shorter)) {
      return FileAfterCrash::Changed;
    }
  }
  return FileAfterCrash::Interrupted;
}

// A copy that is not whole was cut off before its rewrite wrote a byte in place: the file is
// as its user left it. A whole one has done its work once the file is old or new again.
RecoveryStep recoveryStep(CopyCondition copy, FileAfterCrash state, bool ownCopy) {
  assert(copy != CopyCondition::NoCopy && "only a copy of this file");
  if (copy == CopyCondition::Unfinished) return {false, ownCopy};
  switch (state) {
    case FileAfterCrash::Old:
    case FileAfterCrash::New: return {false, true};
    case FileAfterCrash::Interrupted: return {true, true};
    case FileAfterCrash::Changed: break;
  }
  return {false, ownCopy};
}

}  // namespace qzx::host
