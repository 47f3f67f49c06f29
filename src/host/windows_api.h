// <windows.h> as the Windows host layer includes it: without the parts it
// never uses, and without the min and max macros that would break std::min.
#ifndef SKEV_HOST_WINDOWS_API_H_
#define SKEV_HOST_WINDOWS_API_H_

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#endif  // SKEV_HOST_WINDOWS_API_H_
