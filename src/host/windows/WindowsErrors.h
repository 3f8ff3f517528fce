#pragma once
// The Windows error codes that file calls give, as the <cerrno> numbers the host logic above
// the file calls reads (host/ErrorNumbers.h). The DOS failure classes are then decided in one
// place for both hosts (HostError.h); most Windows codes are DOS's own numbers, and each
// becomes the error number of the same meaning.
namespace qzx::host {

int errorNumberOf(unsigned long windowsError);

}  // namespace qzx::host
