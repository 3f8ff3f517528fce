// "$XDG_STATE_HOME/qzxcnvt" where XDG_STATE_HOME is an absolute path, otherwise
// "$HOME/.local/state/qzxcnvt".
#include "host/StandardStreams.h"
#include "host/StateDirectory.h"

namespace qzx::host {
namespace {

std::optional<std::string> absoluteVariable(const char* name) {
  std::optional<std::string> value = environmentValue(name);
  // A relative or empty value counts as unset; emptiness is tested first because front() needs a
  // character.
  if (!value || value->empty() || value->front() != '/') return std::nullopt;
  return value;
}

}  // namespace

// Lists directories parent first, the state directory last: XDG_STATE_HOME=/s gives /s,
// /s/qzxcnvt. The list is empty when neither variable is absolute.
std::vector<std::string> pathToStateDirectory() {
  if (const auto state = absoluteVariable("XDG_STATE_HOME")) return {*state, *state + "/qzxcnvt"};
  if (const auto home = absoluteVariable("HOME")) {
    return {*home + "/.local", *home + "/.local/state", *home + "/.local/state/qzxcnvt"};
  }
  return {};
}

}  // namespace qzx::host
