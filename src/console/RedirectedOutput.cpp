/*
 * Collects bytes in pending_ while counting the column they reach, and passes them to the writer
 * in one call at finish. Bytes put without a later finish stay held.
 */
#include "console/RedirectedOutput.h"

namespace qzx {
namespace {

constexpr Byte kTab = 9;
constexpr Byte kLineFeed = 10;
constexpr Byte kCarriageReturn = 13;
constexpr Byte kFirstColumnReset = 10;  // 10 to 13 put the counter back to 1
constexpr Byte kLastColumnReset = 13;
constexpr int kTabWidth = 8;

}  // namespace

RedirectedOutput::RedirectedOutput(int width, ByteWriter writer, void* context)
    : width_(width), writer_(writer), context_(context) {}

void RedirectedOutput::putByte(Byte byte) {
  if (byte == kLineFeed || byte == kCarriageReturn) {
    lineEnd();
    return;
  }
  pending_ += static_cast<char>(byte);
  if (byte == kTab) {
    // From column 1 or 8 the tab leads to 9, from 9 to 17.
    column_ += kTabWidth - (column_ - 1) % kTabWidth;
  } else if (byte >= kFirstColumnReset && byte <= kLastColumnReset) {
    // Only 11 and 12 get here, as 10 and 13 have returned above.
    column_ = 1;
  } else {
    ++column_;
  }
}

void RedirectedOutput::lineEnd() {
  pending_ += "\r\n";
  column_ = 1;
}

void RedirectedOutput::finish() {
  if (pending_.empty()) return;
  writer_(pending_, context_);
  pending_.clear();
}

}  // namespace qzx
