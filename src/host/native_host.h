// The host layer of the system a program is built for, under one name, for
// the companions that run skev's passes on a host of their own and look for
// files beside the ones skev opens. Their names follow the same rule as
// skev's: on POSIX each component is matched to the entries on disk ignoring
// letter case; on Windows the file system does that itself, with drive
// letters, and '\' and '/' both separate.
#ifndef SKEV_HOST_NATIVE_HOST_H_
#define SKEV_HOST_NATIVE_HOST_H_

#include <cstddef>
#include <string>

#include "host/host.h"
#include "text/text.h"

#if defined(_WIN32)
#include "host/windows_host.h"
#else
#include "host/posix_host.h"
#endif

namespace skev {

#if defined(_WIN32)
using NativeHost = WindowsHost;
#else
using NativeHost = PosixHost;
#endif

// `name` as the host opens it when it stands in `directory` (absolute): a
// name that is absolute on this system ignores the directory. Raises as
// Host::resolve_name does.
ResolvedName resolve_name_in(TextView name, const std::string& directory);

// A resolved path with each component that exists spelt as the directory
// entry is, for showing to the user: on Windows a name opens in any letter
// case, and the user should see the file's own.
std::string as_on_disk(const std::string& path);

// Makes standard output take bytes as they are given. On Windows it is a
// text stream that turns each LF into CR LF, and so the CR LF of a copied
// file into CR CR LF; elsewhere it already is.
void standard_output_as_bytes();

// The current directory, absolute; "." when the system cannot tell.
std::string current_directory();

// A resolved path as the user would type it from the current directory: the
// rest of the path when the file lies under it, else the path unchanged.
std::string path_from_current_directory(const std::string& absolute);

// Asks the system to back the `size` bytes at `data`, allocated and not yet
// written, with large pages where it has them: a buffer that will hold a
// whole file is then set up in a few steps rather than one per small page.
// Does nothing where the system offers no such thing.
void prefer_large_pages(void* data, std::size_t size);

// The directory part of a resolved path ("." when it has none).
std::string directory_of(const std::string& path);

}  // namespace skev

#endif  // SKEV_HOST_NATIVE_HOST_H_
