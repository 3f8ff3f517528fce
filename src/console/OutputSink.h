#pragma once
// Where printString sends a text: the screen, or a standard output that is not the console.
// Both keep a cursor column and a width, which is all the fit rule needs.
#include "failure/SharedTypes.h"

namespace qzx {

class OutputSink {
 public:
  virtual ~OutputSink() = default;

  virtual int width() const = 0;
  virtual int column() const = 0;  // from 1; can pass the width
  virtual void putByte(Byte byte) = 0;
  virtual void lineEnd() = 0;
  // The end of one printString: the cursor shown, the bytes made visible.
  virtual void finish() = 0;
};

// Fit rule: an item that does not fit in the rest of the row starts on the next row, unless
// the cursor already stands in column 1. Then the bytes, then the line end when wanted.
void printItem(OutputSink& sink, Bytes item, bool lineEnd);

}  // namespace qzx
