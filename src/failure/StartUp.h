#pragma once
// The checks and set-up steps made before the conversion run begins.
namespace qzx {

void startUp();

}  // namespace qzx
