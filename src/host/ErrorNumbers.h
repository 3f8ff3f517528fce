#pragma once
// The host's error numbers as the file calls give them: <cerrno>'s, on every host. Windows'
// C library lacks a few that Linux file systems give; its file calls give them for the
// Windows conditions of the same meaning (a drive not ready, a disk that is no DOS disk), so
// they are named here with numbers no C library on Windows uses.
#include <cerrno>

#ifndef ENOMEDIUM
#define ENOMEDIUM 200  // no medium in the drive
#endif
#ifndef EMEDIUMTYPE
#define EMEDIUMTYPE 201  // a medium of the wrong type
#endif
#ifndef EDQUOT
#define EDQUOT 202  // the user's quota is used up
#endif
#ifndef ESTALE
#define ESTALE 203  // a network file gone from the server
#endif
#ifndef EREMOTEIO
#define EREMOTEIO 204  // a remote device's failure
#endif
#ifndef EUCLEAN
#define EUCLEAN 205  // a damaged file system
#endif
