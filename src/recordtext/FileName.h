#pragma once
// What a file name means on this host. There are no 8.3 names, and drive letters only where
// the host's names have drives (a letter and a colon first, the letter taken in upper case):
// a name is that file in the current directory, or the path it gives, with a backslash taken
// as the separator like a slash. What still applies: an empty name is error 52; a name whose fifth
// character is a colon after one of the old device names (KYBD, SCRN, CONS, COM1, COM2,
// LPT1, LPT2, LPT3, PIPE, any letter case) names a device, which fails later with 68; the
// wildcards, the control bytes, the bytes from 0x7F up and " + , : ; < = > [ ] | are error 64.
// This host's names have letter case and DOS names have none: see fileInAnyCase.
#include <string>

#include "failure/String.h"

namespace qzx {

struct FileName {
  bool device = false;  // a device name; path is empty
  std::string path;
};

// Raises 52 or 64 as above.
FileName resolveFileName(const String& name);

// The file a resolved path names, as DOS would find it. Where its directory holds an entry
// under the exact name, that entry is the file. Where it holds none, the one entry whose
// name equals the last part of the path in any letter case is the file, under its own name
// (files copied from a DOS disk or an archive often arrive as qzx.dat or Programs.Dat).
// Where several do, none of them is more the file than another: error 53, before anything
// is opened. Where none does, or the directory cannot be listed, the path stays as it is,
// and opening it tells what is wrong. A symbolic link is an entry like any other: one whose
// name matches leads to its file as a link under the exact name would.
std::string fileInAnyCase(const std::string& path);

}  // namespace qzx
