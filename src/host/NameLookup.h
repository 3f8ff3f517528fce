#pragma once
// Names as DOS looks them up, without letter case, in a directory of this host, whose names
// have it: the entries whose names equal a given name when each letter A to Z is taken for
// its a to z. Every other byte must be the same. Only looks; changes nothing.
#include <string>
#include <string_view>
#include <vector>

#include "host/HostError.h"

namespace qzx::host {

struct NamesFound {
  HostErrorClass error = HostErrorClass::None;  // the directory could not be listed (whole)
  std::vector<std::string> names;               // in the directory's own order
};

NamesFound namesInAnyCase(const std::string& directory, std::string_view name);

}  // namespace qzx::host
