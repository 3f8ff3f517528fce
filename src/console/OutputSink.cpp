/*
 * Lays out one item through the sink's interface alone.
 */
#include "console/OutputSink.h"

namespace qzx {

void printItem(OutputSink& sink, Bytes item, bool lineEnd) {
  // At width 80 and column 78, 3 bytes still fit; at column 81 none do.
  const long roomLeft = static_cast<long>(sink.width()) - (sink.column() - 1);
  if (sink.column() != 1 && static_cast<long>(item.size()) > roomLeft) sink.lineEnd();
  for (const Byte byte : item) sink.putByte(byte);
  if (lineEnd) sink.lineEnd();
  sink.finish();
}

}  // namespace qzx
