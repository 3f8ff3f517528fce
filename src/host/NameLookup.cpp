/*
 * Lists the directory, then keeps the entries that match the name; several can match, such as
 * "Game.dat" and "GAME.DAT".
 */
#include "host/NameLookup.h"

#include <algorithm>

#include "host/FileCalls.h"

namespace qzx::host {
namespace {

char lowerLetter(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalInAnyCase(std::string_view a, std::string_view b) {
  // With both ends given, names of different lengths are unequal.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return lowerLetter(x) == lowerLetter(y); });
}

}  // namespace

NamesFound namesInAnyCase(const std::string& directory, std::string_view name) {
  std::vector<std::string> entries;
  const CallResult listed = call::listDirectory(directory, entries);
  NamesFound found;
  if (!listed.ok()) {
    // Names read before the failure are dropped: an error comes with an empty list.
    found.error = hostErrorClass(HostOp::Open, listed.error);
    return found;
  }
  for (std::string& entry : entries) {
    if (equalInAnyCase(entry, name)) found.names.push_back(std::move(entry));
  }
  return found;
}

}  // namespace qzx::host
