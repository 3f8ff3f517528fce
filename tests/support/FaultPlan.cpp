#include "support/FaultPlan.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <type_traits>
#include <utility>
#include <vector>

namespace qzx::test {
namespace {

using host::CallResult;
using host::FileCalls;

// Indexed by the value of FileCall, so a kind added there needs kFileCallKinds raised with it, or
// its index falls past the end.
std::array<unsigned, kFileCallKinds> counts{};
// A fault stays here after it is met. It does not strike twice, because its kind's count has moved
// past it.
std::vector<PlannedFault> plan;

// Counts one call and gives the fault planned for it, if any; a planned signal is sent here.
std::optional<PlannedFault> nextAttempt(FileCall kind) {
  const unsigned nth = ++counts[static_cast<std::size_t>(kind)];
  const auto match = std::find_if(plan.begin(), plan.end(), [&](const PlannedFault& f) {
    return f.call == kind && f.nth == nth;
  });
  if (match == plan.end()) return std::nullopt;
  if (match->signal != 0) std::raise(match->signal);
  if (match->before) match->before();
  return *match;
}

// Asks for the host's own table, not the one in use: that one is the plan's, and a wrapper would
// end up calling itself.
const FileCalls& host() { return host::hostFileCalls(); }

// The common shape: the planned error instead of the call, else the host's call.
template <FileCall kind, auto member, typename... Args>
CallResult failing(Args... args) {
  // A fault without an error falls through to the host's call, so a planned signal alone does not
  // stop the call. A planned count has no effect here.
  if (const auto fault = nextAttempt(kind); fault && fault->error != 0) {
    return {-1, fault->error};
  }
  return (host().*member)(args...);
}

// Reads and writes may also be cut short for real: the host moves at most the planned count.
template <typename Span>
Span allowed(const std::optional<PlannedFault>& fault, Span bytes) {
  // A planned count of 0 is not the same as no count: it passes an empty span on to the host.
  if (!fault || !fault->count) return bytes;
  // The smaller size keeps the span within its bounds: for 10 bytes, a count of 4 gives 4 and a
  // count of 20 gives 10.
  return bytes.first(std::min(bytes.size(), *fault->count));
}

// A planned error in the answer's own terms: the block reads answer as the system does.
template <typename Answer>
Answer failedWith(int error) {
  // Chosen at compile time, since the two kinds of answer carry the error differently: one holds
  // it, the other is -1 with errno set.
  if constexpr (std::is_same_v<Answer, CallResult>) {
    return {-1, error};
  } else {
    errno = error;
    return -1;
  }
}

template <FileCall kind, auto member, typename Span, typename... Rest>
auto transfer(int fd, Span bytes, Rest... rest) {
  using Answer = decltype((host().*member)(fd, bytes, rest...));
  const auto fault = nextAttempt(kind);
  if (fault && fault->error != 0) return failedWith<Answer>(fault->error);
  if constexpr (std::is_same_v<Span, Bytes>) {
    if (fault && fault->dropped) return Answer{static_cast<std::int64_t>(bytes.size()), 0};
  }
  return (host().*member)(fd, allowed(fault, bytes), rest...);
}

// The descriptor is released whatever the plan makes close answer.
CallResult closeFile(int fd) {
  // The plan is asked before the real close, so a planned signal still arrives ahead of it.
  const auto fault = nextAttempt(FileCall::Close);
  const CallResult closed = host().close(fd);
  if (fault && fault->error != 0) return {-1, fault->error};
  return closed;
}

// Result and the argument types are spelled out in the table, and no FileCall is given, so these
// calls never touch the counts.
template <auto member, typename Result, typename... Args>
Result passed(Args... args) {
  return (host().*member)(args...);
}

using host::FileFacts;
using host::LockKind;
using host::OpenFlags;
using std::string;
using Names = std::vector<string>;

// Arguments by value where the table takes a reference would copy what the call fills in: each
// entry names its parameter types.
constexpr FileCalls kPlanCalls{
    .open = failing<FileCall::Open, &FileCalls::open, const string&, OpenFlags, std::uint32_t>,
    .read = transfer<FileCall::Read, &FileCalls::read, std::span<Byte>>,
    .readAt = transfer<FileCall::Read, &FileCalls::readAt, std::span<Byte>, std::uint64_t>,
    .write = transfer<FileCall::Write, &FileCalls::write, Bytes>,
    .pwrite = transfer<FileCall::Pwrite, &FileCalls::pwrite, Bytes, std::uint64_t>,
    .ftruncate = failing<FileCall::Ftruncate, &FileCalls::ftruncate, int, std::uint64_t>,
    .seekToEnd = failing<FileCall::Seek, &FileCalls::seekToEnd, int>,
    .fsync = failing<FileCall::Sync, &FileCalls::fsync, int>,
    .stat = failing<FileCall::Stat, &FileCalls::stat, const string&, FileFacts&>,
    .lstat = failing<FileCall::Lstat, &FileCalls::lstat, const string&, FileFacts&>,
    .fstat = failing<FileCall::Fstat, &FileCalls::fstat, int, FileFacts&>,
    .readlink = failing<FileCall::Readlink, &FileCalls::readlink, const string&, string&>,
    .fullPath = passed<&FileCalls::fullPath, CallResult, const string&, string&>,
    .rename = failing<FileCall::Rename, &FileCalls::rename, const string&, const string&>,
    .unlink = failing<FileCall::Unlink, &FileCalls::unlink, const string&>,
    .linkat = failing<FileCall::Linkat, &FileCalls::linkat, int, const string&>,
    .descriptorEntry = passed<&FileCalls::descriptorEntry, string, int>,
    .mkdir = failing<FileCall::Mkdir, &FileCalls::mkdir, const string&, std::uint32_t>,
    .close = closeFile,
    .fchmod = failing<FileCall::Fchmod, &FileCalls::fchmod, int, std::uint32_t>,
    .fchown = failing<FileCall::Fchown, &FileCalls::fchown, int, std::uint32_t, std::uint32_t>,
    .listDirectory =
        failing<FileCall::ListDirectory, &FileCalls::listDirectory, const string&, Names&>,
    .lock = failing<FileCall::Lock, &FileCalls::lock, int, LockKind>,
    .duplicate = failing<FileCall::Duplicate, &FileCalls::duplicate, int>,
    .setReplacementMark = failing<FileCall::Marker, &FileCalls::setReplacementMark, int>,
    .readReplacementMark = failing<FileCall::Marker, &FileCalls::readReplacementMark, int>,
    .removeReplacementMark = failing<FileCall::Marker, &FileCalls::removeReplacementMark, int>,
    .copyPermissions = failing<FileCall::CopyPermissions, &FileCalls::copyPermissions,
                               const string&, int, const string&, int>,
    .copyExtendedAttributes =
        failing<FileCall::CopyExtendedAttributes, &FileCalls::copyExtendedAttributes, const string&,
                int, const string&, int>,
    .effectiveUser = passed<&FileCalls::effectiveUser, std::uint32_t>,
    .processId = passed<&FileCalls::processId, std::uint32_t>,
};

void putPlanInPlace() {
  // Compares addresses, so the table is installed only when another one is in use.
  if (&host::fileCalls() != &kPlanCalls) host::useFileCalls(kPlanCalls);
}

}  // namespace

void planFault(PlannedFault fault) {
  putPlanInPlace();
  plan.push_back(std::move(fault));
}

// Puts the table in place even with nothing planned, so that calls are counted from here on.
void clearFaults() {
  putPlanInPlace();
  plan.clear();
  counts.fill(0);
}

// Includes the calls that were made to fail, since the count rises before the plan is searched.
unsigned callsMade(FileCall call) { return counts[static_cast<std::size_t>(call)]; }

}  // namespace qzx::test
