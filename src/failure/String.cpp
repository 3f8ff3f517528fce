#include "failure/String.h"

#include <algorithm>
#include <cassert>
#include <utility>

#include "failure/RaiseError.h"

namespace qzx {
namespace {

std::size_t capacity = kStringStorageCapacity;
std::size_t inUse = 0;

// Room for a text of this length, or error 14. A String longer than its 16-bit length
// allows finds no room either.
void reserve(std::size_t length) {
  if (length > kMaxStringLength || length > capacity - inUse) raiseError(error::OutOfStringSpace);
  inUse += length;
}

void giveBack(std::size_t length) noexcept {
  assert(length <= inUse);
  inUse -= length;
}

}  // namespace

String::String(Bytes bytes) { assign(bytes, {}); }

String::String(std::string_view text)
    : String(Bytes{reinterpret_cast<const Byte*>(text.data()), text.size()}) {}

String::String(const String& other) { assign(other.bytes(), {}); }

String& String::operator=(const String& other) {
  if (this != &other) {
    String copy(other);
    *this = std::move(copy);
  }
  return *this;
}

String::String(String&& other) noexcept
    : bytes_(std::move(other.bytes_)), length_(std::exchange(other.length_, 0)) {}

String& String::operator=(String&& other) noexcept {
  if (this != &other) {
    release();
    bytes_ = std::move(other.bytes_);
    length_ = std::exchange(other.length_, 0);
  }
  return *this;
}

String::~String() { release(); }

String String::joined(Bytes more) const {
  String result;
  result.assign(bytes(), more);
  return result;
}

void String::assign(Bytes first, Bytes second) {
  const std::size_t length = first.size() + second.size();
  if (length == 0) return;
  reserve(length);
  bytes_ = std::make_unique_for_overwrite<Byte[]>(length);
  std::copy(first.begin(), first.end(), bytes_.get());
  std::copy(second.begin(), second.end(), bytes_.get() + first.size());
  length_ = length;
}

void String::release() noexcept {
  giveBack(length_);
  bytes_.reset();
  length_ = 0;
}

std::size_t stringStorageInUse() { return inUse; }
std::size_t stringStorageCapacity() { return capacity; }
void setStringStorageCapacity(std::size_t bytes) { capacity = std::max(bytes, inUse); }

}  // namespace qzx
