#pragma once
// Whether this host's file names may begin with a drive, a letter and a colon, as DOS names
// do. Each host answers in its own folder.
namespace qzx::host {

bool namesHaveDrives();

}  // namespace qzx::host
