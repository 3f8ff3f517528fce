#include "console/KeyDecoder.h"

#include <charconv>
#include <vector>

#include "console/Cp437.h"
#include "console/Utf8.h"

namespace qzx {
namespace {

constexpr char kEscape = '\x1B';
constexpr Byte kDeleteByte = 0x7F;     // what the Backspace key of a terminal sends
constexpr Byte kBackspaceByte = 8;     // what the program knows as Backspace
constexpr char kCursorReportFinal = 'R';

// What one attempt at the front of the bytes found.
struct Scan {
  enum Status { Complete, Incomplete, Broken } status;
  std::size_t length = 0;  // bytes taken (Complete) or dropped (Broken)
  DecodedKey key{};
};

Scan complete(std::size_t length, DecodedKey key) { return {Scan::Complete, length, key}; }
Scan incomplete() { return {Scan::Incomplete, 0, {}}; }
Scan broken(std::size_t length) { return {Scan::Broken, length, {}}; }
DecodedKey ignored() { return {KeyKind::Ignored, 0}; }
DecodedKey character(Byte byte) { return {KeyKind::Character, byte}; }

Byte at(std::string_view bytes, std::size_t index) { return static_cast<Byte>(bytes[index]); }

bool inRange(Byte byte, Byte low, Byte high) { return byte >= low && byte <= high; }

// A character typed on a UTF-8 terminal: its code page 437 byte, or ignored when it has none.
Scan scanUtf8(std::string_view bytes) {
  const Utf8Character typed = utf8CharacterAt(bytes);
  switch (typed.status) {
    case Utf8Character::Incomplete: return incomplete();
    case Utf8Character::Broken: return broken(typed.length);
    case Utf8Character::Complete: break;
  }
  const std::optional<Byte> byte = cp437HighByteOf(typed.value);
  return complete(typed.length, byte ? character(*byte) : ignored());
}

// The numbers of a parameter string "a;b"; absent numbers are 0.
std::optional<std::vector<int>> parametersOf(std::string_view text) {
  std::vector<int> numbers{0};
  for (const char c : text) {
    if (c == ';') {
      numbers.push_back(0);
    } else if (c >= '0' && c <= '9') {
      numbers.back() = numbers.back() * 10 + (c - '0');
      if (numbers.back() > 9999) return std::nullopt;
    } else {
      return std::nullopt;  // private markers and colons: no key of ours
    }
  }
  return numbers;
}

DecodedKey keyOf(Introducer introducer, std::string_view parameterText, char final) {
  const auto parameters = parametersOf(parameterText);
  if (!parameters || parameters->size() > 2) return ignored();
  int code = (*parameters)[0];
  const int modifier = parameters->size() == 2 ? (*parameters)[1] : (final == '~' ? 1 : code);
  if (final != '~') {
    // A letter final carries no code: CSI 1;5D, or SS3 5P in older terminals.
    if (parameters->size() == 2 && code != 1) return ignored();
    code = 0;
  }
  const std::optional<Key> key = keyOfSequence(introducer, code, final);
  if (!key) return ignored();
  return {kindOf(*key, modifierOf(modifier)), 0};
}

// After ESC [ or ESC O: parameter bytes, intermediate bytes, one final byte.
struct ControlSequence {
  std::size_t length;
  std::string_view parameters;
  std::string_view intermediates;
  char final;
};

std::optional<ControlSequence> controlSequenceAt(std::string_view bytes, std::size_t start,
                                                 Scan& failure) {
  std::size_t i = start;
  while (i < bytes.size() && inRange(at(bytes, i), 0x30, 0x3F)) ++i;
  const std::size_t parametersEnd = i;
  while (i < bytes.size() && inRange(at(bytes, i), 0x20, 0x2F)) ++i;
  if (i >= bytes.size()) {
    failure = incomplete();
    return std::nullopt;
  }
  if (!inRange(at(bytes, i), 0x40, 0x7E)) {
    failure = broken(i);  // the offending byte starts the next key
    return std::nullopt;
  }
  return ControlSequence{i + 1, bytes.substr(start, parametersEnd - start),
                         bytes.substr(parametersEnd, i - parametersEnd), bytes[i]};
}

Scan scanKey(std::string_view bytes, bool& cursorReportExpected);

Scan scanEscape(std::string_view bytes, bool& cursorReportExpected) {
  if (bytes.size() < 2) return incomplete();
  const char second = bytes[1];
  if (second == '[' && bytes.size() >= 3 && bytes[2] == '[') {
    if (bytes.size() < 4) return incomplete();
    return complete(4, keyOf(Introducer::LinuxFunction, "", bytes[3]));
  }
  if (second == '[' || second == 'O') {
    Scan failure = incomplete();
    const auto sequence = controlSequenceAt(bytes, 2, failure);
    if (!sequence) return failure;
    if (!sequence->intermediates.empty()) return complete(sequence->length, ignored());
    if (second == '[' && sequence->final == kCursorReportFinal && cursorReportExpected &&
        sequence->parameters.find(';') != std::string_view::npos) {
      cursorReportExpected = false;
      return complete(sequence->length, ignored());
    }
    const Introducer introducer = second == '[' ? Introducer::Csi : Introducer::Ss3;
    return complete(sequence->length, keyOf(introducer, sequence->parameters, sequence->final));
  }
  if (second == kEscape || at(bytes, 1) >= 0x80) {
    // Alt with Esc, with a key that sends a sequence, or with a non-ASCII character.
    const Scan rest = scanKey(bytes.substr(1), cursorReportExpected);
    if (rest.status != Scan::Complete) return rest.status == Scan::Incomplete ? rest : broken(1);
    return complete(rest.length + 1, ignored());
  }
  return complete(2, {altKindOf(second), 0});
}

Scan scanKey(std::string_view bytes, bool& cursorReportExpected) {
  const Byte first = at(bytes, 0);
  if (first == static_cast<Byte>(kEscape)) return scanEscape(bytes, cursorReportExpected);
  if (first == kDeleteByte) return complete(1, character(kBackspaceByte));
  if (first < 0x80) return complete(1, character(first));
  return scanUtf8(bytes);
}

}  // namespace

std::optional<DecodedKey> KeyDecoder::next() {
  while (!pending_.empty()) {
    const Scan scan = scanKey(pending_, cursorReportExpected_);
    if (scan.status == Scan::Incomplete) return std::nullopt;
    pending_.erase(0, scan.length);
    if (scan.status == Scan::Complete) return scan.key;
  }
  return std::nullopt;
}

std::optional<DecodedKey> KeyDecoder::expire() {
  if (pending_.empty()) return std::nullopt;
  DecodedKey key = ignored();
  if (pending_.size() == 1 && pending_[0] == kEscape) {
    key = character(static_cast<Byte>(kEscape));
  } else if (pending_.size() == 2 && pending_[0] == kEscape) {
    key = {altKindOf(pending_[1]), 0};
  }
  pending_.clear();
  return key;
}

}  // namespace qzx
