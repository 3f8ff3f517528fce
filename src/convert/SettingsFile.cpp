#include "convert/SettingsFile.h"

namespace qzx {

void convertSettingsFile() {}

}  // namespace qzx
