#include "convert/ProgramList.h"

namespace qzx {

void convertProgramList() {}

}  // namespace qzx
