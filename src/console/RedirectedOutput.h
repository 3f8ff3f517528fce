#pragma once
// Printing to a standard output that is not the console: the bytes as they are, every line
// end and the bytes 10 and 13 as CR LF, and a column counter of its own for the fit rule.
#include <string>
#include <string_view>

#include "console/OutputSink.h"

namespace qzx {

// Receives the bytes; the program's writes standard output, the tests keep them.
using ByteWriter = void (*)(std::string_view bytes, void* context);

class RedirectedOutput final : public OutputSink {
 public:
  RedirectedOutput(int width, ByteWriter writer, void* context);

  int width() const override { return width_; }
  int column() const override { return column_; }
  void putByte(Byte byte) override;
  void lineEnd() override;
  void finish() override;  // hands the bytes of one item to the writer at once

 private:
  int width_;
  int column_ = 1;
  std::string pending_;
  ByteWriter writer_;
  void* context_;
};

}  // namespace qzx
