// Paths the page may name: file names inside the scene's folder, never outside it.
//
// A name is relative to the folder. It is refused when it is empty, absolute, has a ".." part, holds
// a control character or a backslash, or when it (or a folder on the way) is a symbolic link that
// leads out of the folder. Refusals are RequestError 403 with a message naming the path.
#pragma once

#include <string>
#include <vector>

namespace tessel::studio {

// The folder's canonical path (symbolic links resolved). Throws RequestError when it is missing.
std::string CanonicalFolder(const std::string& folder);

// An existing regular file inside `root` (a canonical folder): its canonical path.
std::string ConfineExisting(const std::string& root, const std::string& name);

// A file to be written inside `root`: its path. The folder it goes into must exist inside `root`; an
// existing file of that name must be a regular file (a symbolic link is refused, even one pointing
// inside, since replacing it would not write where it points).
std::string ConfineNew(const std::string& root, const std::string& name);

// The names of the PNG pictures directly in `root` (regular files, no hidden ones), sorted.
std::vector<std::string> PngFilesIn(const std::string& root);

} // namespace tessel::studio
