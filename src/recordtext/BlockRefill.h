#pragma once
// A read cursor's refill, inline in the reader that waits for the next block. Most blocks of
// a long file are plain reads of the held file at the cursor's offset: those are read here,
// and file access's own refill takes every other turn (the bytes kept for later passes, the
// first pass, a Ctrl-Z, the end of the file). Both hand out the block alike. For record
// text's own sources: it reads the held file through the host.
#include <cassert>
#include <cstring>

#include "failure/RaiseError.h"
#include "recordtext/FileAccess.h"
#include "rewrite/HostFile.h"

namespace qzx {
namespace block_refill {

inline constexpr Byte kCtrlZ = 0x1A;

// File access's refill, for every block that is not a plain read.
bool refillOtherwise(BlockView& view);

// A failed read ends the run as file access's refill ends it.
[[noreturn]] void raiseReadFailure(host::HostErrorClass failure);

// The count bytes just read into the buffer handed out, up to a Ctrl-Z (which stays unread
// and ends the file: nothing after it is read); false where nothing is handed out.
inline bool handOut(BlockView& view, std::size_t count) {
  view.fillCount = count;
  view.readOffset += count;
  const Byte* const start = view.blockStart;
  const void* const ctrlZ = std::memchr(start, kCtrlZ, count);
  view.next = start;
  view.end = ctrlZ == nullptr ? start + count : static_cast<const Byte*>(ctrlZ);
  if (view.end == start) view.moreData = false;  // nothing read, or a Ctrl-Z first
  return view.moreData;
}

}  // namespace block_refill

inline bool ReadCursor::refillInline() {
  BlockView& view = *view_;
  assert(view.next == view.end && "only when the block's bytes are used up");
  // A field may run over many blocks: each block is a stopping point, as each statement is.
  endRunIfSignalled();
  if (view.readOffset < view.plainReadsFrom || view.readOffset >= view.plainReadsEnd) [[unlikely]] {
    return block_refill::refillOtherwise(view);
  }
  const host::Transfer got = view.file->readAt({view.blockStart, kFileBufferSize}, view.readOffset);
  if (got.error != host::HostErrorClass::None) [[unlikely]]
    block_refill::raiseReadFailure(got.error);
  const bool more = block_refill::handOut(view, got.count);
  // A Ctrl-Z or the end stops the next refill: file access's turn.
  if (!more || view.end != view.blockStart + got.count) [[unlikely]]
    view.plainReadsEnd = 0;
  return more;
}

}  // namespace qzx
