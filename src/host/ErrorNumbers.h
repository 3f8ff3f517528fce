#pragma once
// The error numbers that the file calls answer with: <cerrno>'s, and the few of Linux's that
// a host's <cerrno> may lack (mingw-w64 has none for quotas, media or remote file systems).
// A host that lacks one never answers it, so it is given a number no other error has, and the
// rows that name it never match there.
#include <cerrno>

#ifndef EDQUOT
#define EDQUOT 10001
#endif
#ifndef ENOMEDIUM
#define ENOMEDIUM 10002
#endif
#ifndef EMEDIUMTYPE
#define EMEDIUMTYPE 10003
#endif
#ifndef ESTALE
#define ESTALE 10004
#endif
#ifndef EREMOTEIO
#define EREMOTEIO 10005
#endif
#ifndef EUCLEAN
#define EUCLEAN 10006
#endif
