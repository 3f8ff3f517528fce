#include "recordtext/StringForm.h"

#include <algorithm>
#include <cassert>

namespace qzx::string_form {

StringForm otherThanQuoted(Bytes text) {
  assert(!text.empty() && "the empty String is quoted");
  using namespace field_byte;
  constexpr Byte kTab = 0x09;
  const auto endsOrIsDropped = [](Byte b) {
    return b == Comma || b == Cr || b == Lf || b == Nul || b == kCtrlZ;
  };
  if (std::any_of(text.begin(), text.end(), endsOrIsDropped)) return StringForm::None;
  const Byte first = text.front();
  if (first == Blank || first == kTab || first == Quote || text.back() == Blank) {
    return StringForm::None;
  }
  return StringForm::Unquoted;
}

}  // namespace qzx::string_form
