// Any bytes read as record text: a series of String, Integer and Single fields until the
// end of the data. Reading always ends, with error 62 at the latest, never crashes, and never
// holds more text than the string storage allows. Wherever the usual numeric field is taken
// at once, or a numeric field cut by the block's end is joined from its blocks, it gives what
// the general way gives. Every String value read can be written so that it reads back.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "failure/RaiseError.h"
#include "failure/String.h"
#include "recordtext/FieldScan.h"
#include "recordtext/NumberField.h"
#include "recordtext/NumberText.h"
#include "recordtext/StringForm.h"
#include "support/RunReset.h"

namespace {

using qzx::Byte;

// The bytes in blocks, cut at a Ctrl-Z that ends them for good, like a file open for
// reading. The input's length chooses the block size, so that fields and line ends are cut
// at every place.
class FuzzBlocks {
 public:
  FuzzBlocks(const std::uint8_t* data, std::size_t size, std::size_t blockSize)
      : data_(data), size_(size), blockSize_(blockSize) {}
  qzx::Bytes unread() const { return {data_ + at_, viewEnd_ - at_}; }
  void consume(std::size_t count) {
    if (count > viewEnd_ - at_) std::abort();
    at_ += count;
  }
  bool refill() {
    if (at_ != viewEnd_) std::abort();
    if (ended_ || at_ < blockEnd_ || at_ == size_) {
      ended_ = true;
      return false;
    }
    blockEnd_ = std::min(size_, at_ + blockSize_);
    viewEnd_ = at_;
    while (viewEnd_ < blockEnd_ && data_[viewEnd_] != 0x1A) ++viewEnd_;
    ended_ = viewEnd_ == at_;
    return !ended_;
  }
  std::size_t position() const { return at_; }
  // The unread bytes as a file's block holds them: whatever stands behind the view (here
  // the next bytes of the input), then the NUL of the room behind the block.
  std::vector<Byte> unreadAsInABlock() const {
    std::vector<Byte> block(data_ + at_, data_ + std::min(size_, viewEnd_ + kBytesBehind));
    block.push_back(0);
    return block;
  }

 private:
  static constexpr std::size_t kBytesBehind = 24;

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t blockSize_;
  std::size_t at_ = 0;
  std::size_t viewEnd_ = 0;
  std::size_t blockEnd_ = 0;
  bool ended_ = false;
};

// The unread bytes of a block as a file's buffer holds them, with its padding behind: the
// usual String field's search loads whole chunks past them there. The padding's bytes are
// the next bytes of the input, then ordinary ones, so that nothing behind the view may be
// taken for the field's end and a search that ran past the padding is seen by the sanitizer.
class PaddedBlock {
 public:
  static constexpr std::size_t kLoadPadding = 32;

  explicit PaddedBlock(const FuzzBlocks& source) : size_(source.unread().size()) {
    bytes_ = source.unreadAsInABlock();
    bytes_.resize(size_ + kLoadPadding, 'p');
  }
  qzx::Bytes unread() const { return qzx::Bytes{bytes_}.subspan(taken_, size_ - taken_); }
  void consume(std::size_t count) {
    if (count > size_ - taken_) std::abort();
    taken_ += count;
  }
  bool refill() { std::abort(); }  // the usual field never asks for another block
  std::size_t taken() const { return taken_; }

 private:
  std::vector<Byte> bytes_;
  std::size_t size_;
  std::size_t taken_ = 0;
};

// The blocks as a file's buffer holds each of them, with its padding behind (see
// PaddedBlock), refilled as the blocks are: the cut number field's joined look moves whole
// chunks from a block's unread bytes and from the next block's start.
class PaddedBlocks {
 public:
  static constexpr std::size_t kLoadPadding = 32;

  explicit PaddedBlocks(const FuzzBlocks& blocks) : blocks_(blocks) { load(); }
  qzx::Bytes unread() const {
    return qzx::Bytes{bytes_}.subspan(blocks_.position() - start_, blocks_.unread().size());
  }
  void consume(std::size_t count) { blocks_.consume(count); }
  bool refill() {
    const bool next = blocks_.refill();
    if (next) load();
    return next;
  }
  std::size_t position() const { return blocks_.position(); }

 private:
  void load() {
    bytes_ = blocks_.unreadAsInABlock();
    bytes_.resize(bytes_.size() + kLoadPadding, 'p');
    start_ = blocks_.position();
  }

  FuzzBlocks blocks_;
  std::vector<Byte> bytes_;
  std::size_t start_ = 0;
};

void requireRoomKept() {
  if (qzx::stringStorageInUse() > qzx::stringStorageCapacity()) std::abort();
}

// A numeric field taken the usual way: its value's bits, its end and its length.
struct UsualReading {
  std::uint32_t bits;
  qzx::FieldEnd end;
  std::size_t length;
};

std::uint32_t bitsOf(qzx::Integer value) { return static_cast<std::uint16_t>(value); }
std::uint32_t bitsOf(qzx::Single value) { return std::bit_cast<std::uint32_t>(value); }

std::optional<UsualReading> usualReading(const FuzzBlocks& source, bool integer) {
  const std::vector<Byte> block = source.unreadAsInABlock();
  const qzx::Bytes unread = qzx::Bytes{block}.first(source.unread().size());
  qzx::UsualNumberField field;
  if (integer ? !qzx::isUsualNumberField<qzx::UsualForm::WholeNumber>(unread, field)
              : !qzx::isUsualNumberField<qzx::UsualForm::Decimal>(unread, field))
    return std::nullopt;
  qzx::Integer integerValue = 0;
  qzx::Single singleValue = 0;
  if (integer ? !qzx::usualInteger(field.number, integerValue)
              : !qzx::usualSingle(field.number, singleValue))
    return std::nullopt;
  return UsualReading{integer ? bitsOf(integerValue) : bitsOf(singleValue), field.end,
                      field.length};
}

// A numeric field that the block's end cuts, as the item goes on with it: taken from the
// joined blocks (its value's bits), or else the general way's rest, with the first part as
// its collected text. Its end, where it left the source, and what it collected or raised.
struct CutReading {
  bool taken = false;
  std::uint32_t bits = 0;
  qzx::FieldEnd end{};
  std::size_t position = 0;
  std::vector<Byte> collected;
  qzx::FailureCode raised = 0;
};

template <typename Value, bool usual(const qzx::UsualDecimal&, Value&), qzx::UsualForm form>
CutReading cutReading(const FuzzBlocks& source) {
  PaddedBlocks blocks(source);
  CutReading cut;
  qzx::JoinedNumberField joined;
  joined.keepFirstPart(blocks);
  const bool nextBlock = blocks.refill();
  Value value{};
  if (nextBlock && joined.takenWithNextBlock<form, Value, usual>(blocks, value, cut.end)) {
    cut.taken = true;
    cut.bits = bitsOf(value);
  } else {
    try {
      qzx::FieldText text;
      text.appendWithinArea(joined.firstPart());
      cut.end = qzx::field_scan::scanNumericFieldRest(blocks, text, nextBlock);
      const qzx::Bytes collected = text.bytes();
      cut.collected.assign(collected.begin(), collected.end());
    } catch (const qzx::RunEnd& raised) {
      cut.raised = raised.code;
      qzx::test::forgetFailure();
    }
  }
  cut.position = blocks.position();
  return cut;
}

// The general way: the field collected, then its text parsed; the same as the usual way
// wherever that took the field (in the next block where it starts there), and as the cut
// field's way wherever the block's end cuts it.
// The usual field as the item looks for it: in the unread bytes, or, where none is left, in
// the next block, which the item reads first.
std::optional<UsualReading> usualReadingAsTheItem(const FuzzBlocks& source, bool integer) {
  if (!source.unread().empty()) return usualReading(source, integer);
  FuzzBlocks next = source;
  if (!next.refill()) return std::nullopt;
  return usualReading(next, integer);
}

void readNumber(FuzzBlocks& source, bool integer) {
  const std::optional<UsualReading> usual = usualReadingAsTheItem(source, integer);
  const std::optional<CutReading> cut =
      !qzx::JoinedNumberField::holdsFirstPart(source.unread()) || source.unread().empty()
          ? std::nullopt
      : integer
          ? std::optional{cutReading<qzx::Integer, qzx::usualInteger, qzx::UsualForm::WholeNumber>(
                source)}
          : std::optional{
                cutReading<qzx::Single, qzx::usualSingle, qzx::UsualForm::Decimal>(source)};
  const std::size_t start = source.position();
  qzx::FieldText text;
  qzx::FieldEnd end{};
  try {
    end = qzx::scanField(source, qzx::FieldRules::Numeric, text);
  } catch (const qzx::RunEnd& raised) {
    if (cut && (cut->taken || cut->raised != raised.code || cut->position != source.position()))
      std::abort();
    throw;
  }
  requireRoomKept();
  if (usual && (usual->end != end || usual->length != source.position() - start)) std::abort();
  if (cut) {
    const qzx::Bytes collected = text.bytes();
    if (cut->raised != 0 || cut->end != end || cut->position != source.position() ||
        (!cut->taken && !std::equal(collected.begin(), collected.end(), cut->collected.begin(),
                                    cut->collected.end()))) {
      std::abort();
    }
  }
  std::uint32_t bits = 0;
  try {
    bits =
        integer ? bitsOf(qzx::parseInteger(text.bytes())) : bitsOf(qzx::parseSingle(text.bytes()));
  } catch (const qzx::RunEnd&) {
    if (usual || (cut && cut->taken)) std::abort();
    throw;
  }
  if ((usual && usual->bits != bits) || (cut && cut->taken && cut->bits != bits)) std::abort();
}

// What the statement's other way to a String field gives: the collected text, how the field
// ended and where, or the error it raised.
struct OtherWay {
  std::vector<Byte> collected;
  qzx::FieldEnd end{};
  std::size_t position = 0;
  qzx::FailureCode raised = 0;
};

OtherWay readOtherWay(FuzzBlocks source) {
  OtherWay other;
  try {
    qzx::FieldText text;
    other.end = qzx::field_scan::scanOtherStringField(source, text);
    const qzx::Bytes collected = text.bytes();
    other.collected.assign(collected.begin(), collected.end());
  } catch (const qzx::RunEnd& raised) {
    other.raised = raised.code;
    qzx::test::forgetFailure();
  }
  other.position = source.position();
  return other;
}

void readAll(FuzzBlocks& source) {
  // The same order of items as the settings file's first record, over and over.
  static constexpr char kItems[] = "NNNNNNSS";
  for (std::size_t item = 0;; ++item) {
    const char kind = kItems[item % 8];
    if (kind == 'N') {
      readNumber(source, item % 2 == 0);
      continue;
    }
    // The read statement's way to a String field: the usual quoted field taken straight
    // from the block, else the other way (a quoted field cut by the block's end joined from
    // its two blocks). Tried on a copy of the source, it must give what the scanner gives.
    FuzzBlocks usualWay = source;
    qzx::field_scan::QuotedField usual;
    const bool taken = qzx::field_scan::takenQuotedWithinBlock(usualWay, usual);
    if (!taken && usualWay.position() != source.position()) std::abort();
    // The same search over a padded block, as a file's blocks have.
    PaddedBlock padded(source);
    qzx::field_scan::QuotedField inPadded;
    if (qzx::field_scan::takenQuotedWithinBlock(padded, inPadded) != taken ||
        padded.taken() != usualWay.position() - source.position() ||
        (taken && (inPadded.end != usual.end || inPadded.value.size() != usual.value.size() ||
                   !std::equal(usual.value.begin(), usual.value.end(), inPadded.value.begin())))) {
      std::abort();
    }
    // The usual field as the statement looks for it: at its shortest, taken exactly where the
    // search above takes one of fewer than 16 bytes; then past its first chunk, where that
    // has no mark: both with the same value, end and length as the search.
    PaddedBlock statementWay(source);
    qzx::field_scan::QuotedField asTheStatement;
    const qzx::field_scan::FirstChunk look =
        qzx::field_scan::takenShortQuotedWithinBlock(statementWay, asTheStatement);
    if ((look == qzx::field_scan::FirstChunk::Taken) != (taken && usual.value.size() < 16) ||
        (look == qzx::field_scan::FirstChunk::NotTheUsual && taken)) {
      std::abort();
    }
    if (look != qzx::field_scan::FirstChunk::NotTheUsual &&
        (look == qzx::field_scan::FirstChunk::Taken ||
         qzx::field_scan::takenQuotedPastItsFirstChunk(statementWay, asTheStatement)) != taken) {
      std::abort();
    }
    if (statementWay.taken() != padded.taken() ||
        (taken &&
         (asTheStatement.end != usual.end || asTheStatement.value.size() != usual.value.size() ||
          !std::equal(usual.value.begin(), usual.value.end(), asTheStatement.value.begin())))) {
      std::abort();
    }
    const std::optional<OtherWay> other =
        taken ? std::nullopt : std::optional<OtherWay>{readOtherWay(usualWay)};
    qzx::FieldText text;
    qzx::FieldEnd end{};
    try {
      end = qzx::scanField(source, qzx::FieldRules::String, text);
    } catch (const qzx::RunEnd& raised) {
      if (!other || other->raised != raised.code || other->position != source.position()) {
        std::abort();
      }
      throw;
    }
    if (taken) {
      const qzx::Bytes value = qzx::stringFieldValue(text);
      if (!std::equal(value.begin(), value.end(), usual.value.begin(), usual.value.end()) ||
          usual.end != end || usualWay.position() != source.position()) {
        std::abort();
      }
    } else {
      const qzx::Bytes collected = text.bytes();
      if (other->raised != 0 || other->end != end || other->position != source.position() ||
          !std::equal(collected.begin(), collected.end(), other->collected.begin(),
                      other->collected.end())) {
        std::abort();
      }
    }
    requireRoomKept();
    // The value found from the scan agrees with the value rule on the collected text.
    const qzx::Bytes value = qzx::stringFieldValue(text);
    const qzx::Bytes byRule = qzx::stringFieldValue(text.bytes());
    if (!std::equal(value.begin(), value.end(), byRule.begin(), byRule.end())) std::abort();
    // Every value read has a form that the write statement puts it in to read back.
    if (qzx::stringForm(value) == qzx::StringForm::None) std::abort();
    const qzx::String stored{value};
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A small storage, so that short inputs meet its limit.
  static const qzx::test::StringStorageRoom room(4096);
  static const std::size_t heldByTheRoom = qzx::stringStorageInUse();
  const std::size_t blockSize = size % 17 == 0 ? 512 : size % 17;
  FuzzBlocks source(data, size, blockSize);
  try {
    readAll(source);
  } catch (const qzx::RunEnd& end) {
    switch (end.code) {
      case qzx::error::InputPastEndOfFile:
      case qzx::error::OutOfStringSpace:
      case qzx::error::Overflow:
      case qzx::error::TypeMismatch:
        break;
      default:
        std::abort();
    }
  }
  qzx::test::forgetFailure();
  if (qzx::stringStorageInUse() != heldByTheRoom) std::abort();  // every String was given back
  return 0;
}
