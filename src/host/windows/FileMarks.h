#pragma once
// The marks this program puts on files of its own that a killed run may leave behind: a named
// stream of the file (an alternate data stream, "file:qzxcnvt.replacement") holding a fixed
// text, reached through the file's own handle, so that no name can be swapped in between. Only
// a volume that keeps named streams (NTFS, ReFS) takes a mark; on any other the calls answer
// EOPNOTSUPP, and a file left behind there is never proved the program's.
#include <windows.h>

#include <string_view>

#include "host/FileCalls.h"

namespace qzx::host {

struct FileMark {
  std::wstring_view stream;  // ":name", as a stream is named from its file
  std::string_view text;
};

// A replacement file, from its making to its rename (FileCalls' replacement mark).
inline constexpr FileMark kReplacementMark{L":qzxcnvt.replacement", "qzxcnvt replacement file"};
// A file made without a lasting name, under its passing one (PassingFiles.h).
inline constexpr FileMark kPassingMark{L":qzxcnvt.passing", "qzxcnvt passing file"};

// EEXIST where the file carries the stream already.
CallResult setMark(HANDLE file, const FileMark& mark);
// Value 1 where the file carries the mark, text and all; 0 where it does not.
CallResult readMark(HANDLE file, const FileMark& mark);
// No error where the file carries no such stream.
CallResult removeMark(HANDLE file, const FileMark& mark);
// Whether a stream, as FindFirstStreamW names it (":name:$DATA"), is one of the marks: a file
// carrying one has no stream of the user's for it.
bool isMarkStream(std::wstring_view stream);

}  // namespace qzx::host
