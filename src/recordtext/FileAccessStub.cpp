// Placeholder until data file access is built.
#include "recordtext/FileAccess.h"

namespace qzx {

void setUpFileAccess() {}

}  // namespace qzx
