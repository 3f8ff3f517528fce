#pragma once
// The conversion run, the program's one module QZXCNVT: the switch, the dialogue, the two
// conversions in their order, and the closing message.
namespace qzx {

// Never returns: every way out is endRun or raiseError.
[[noreturn]] void conversionRun();

}  // namespace qzx
