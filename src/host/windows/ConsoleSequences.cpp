#include "host/windows/ConsoleSequences.h"

#include <optional>

namespace qzx::host {
namespace {

constexpr char kEscape = '\x1B';
constexpr char kBell = '\x07';
constexpr int kLargestParameter = 9999;

struct Csi {
  std::size_t length;  // from the Esc to the final byte
  bool understood;     // at most two numbers, no private markers, no intermediates
  std::optional<int> first;
  std::optional<int> second;
  char final;
};

bool inRange(char c, int low, int high) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= low && byte <= high;
}

// The parameters "a;b" of a sequence, or nothing when they are more or other than that.
bool parseParameters(std::string_view text, Csi& csi) {
  std::optional<int>* parameter = &csi.first;
  for (const char c : text) {
    if (c == ';') {
      if (parameter == &csi.second) return false;
      parameter = &csi.second;
    } else if (c >= '0' && c <= '9') {
      const int value = parameter->value_or(0) * 10 + (c - '0');
      if (value > kLargestParameter) return false;
      *parameter = value;
    } else {
      return false;
    }
  }
  return true;
}

// ESC [ parameter bytes, intermediate bytes, final byte, at the start of bytes; nothing when
// the bytes do not start with ESC [. A sequence cut off or broken by a byte that cannot end
// it is not understood, and its bytes up to that one are dropped.
std::optional<Csi> csiAt(std::string_view bytes) {
  if (bytes.size() < 2 || bytes[1] != '[') return std::nullopt;
  std::size_t at = 2;
  while (at < bytes.size() && inRange(bytes[at], 0x30, 0x3F)) ++at;
  const std::string_view parameters = bytes.substr(2, at - 2);
  const std::size_t intermediatesStart = at;
  while (at < bytes.size() && inRange(bytes[at], 0x20, 0x2F)) ++at;
  if (at >= bytes.size() || !inRange(bytes[at], 0x40, 0x7E)) {
    return Csi{at, false, std::nullopt, std::nullopt, '\0'};
  }
  Csi csi{at + 1, at == intermediatesStart, std::nullopt, std::nullopt, bytes[at]};
  csi.understood = csi.understood && parseParameters(parameters, csi);
  return csi;
}

std::optional<ConsoleStep> stepOf(const Csi& csi) {
  if (!csi.understood) return std::nullopt;
  const int first = csi.first.value_or(1);
  switch (csi.final) {
    case 'H': return ConsoleStep{ConsoleStep::CursorTo, first, csi.second.value_or(1), 0, {}};
    case 'm': return ConsoleStep{ConsoleStep::NormalAttribute, 0, 0, 0, {}};
    case 'M': return ConsoleStep{ConsoleStep::DeleteRows, 0, 0, first, {}};
    case 'L': return ConsoleStep{ConsoleStep::InsertRows, 0, 0, first, {}};
    case 'J':
      if (csi.first == 1) return ConsoleStep{ConsoleStep::EraseToCursor, 0, 0, 0, {}};
      return std::nullopt;
    default: return std::nullopt;
  }
}

}  // namespace

std::vector<ConsoleStep> consoleStepsOf(std::string_view bytes) {
  std::vector<ConsoleStep> steps;
  while (!bytes.empty()) {
    if (bytes.front() == kBell) {
      steps.push_back({ConsoleStep::Bell, 0, 0, 0, {}});
      bytes.remove_prefix(1);
      continue;
    }
    if (bytes.front() == kEscape) {
      const std::optional<Csi> csi = csiAt(bytes);
      if (!csi) {
        bytes.remove_prefix(1);  // an Esc alone is no glyph
        continue;
      }
      if (const auto step = stepOf(*csi)) steps.push_back(*step);
      bytes.remove_prefix(csi->length);
      continue;
    }
    const std::size_t end = bytes.find_first_of(std::string_view{"\x1B\x07", 2});
    const std::string_view text = bytes.substr(0, end);
    steps.push_back({ConsoleStep::Text, 0, 0, 0, text});
    bytes.remove_prefix(text.size());
  }
  return steps;
}

}  // namespace qzx::host
