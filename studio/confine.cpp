// Path confinement: checks by name first, then by the canonical path the system resolves.
#include "studio/confine.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "studio/errors.h"

namespace tessel::studio {

namespace {

// Every refusal is a 403 that quotes the name as given, so the caller sees which path failed and
// why.
[[noreturn]] void Refuse(const std::string& name, const std::string& why) {
    throw RequestError(403, "path \"" + name + "\": " + why);
}

// Resolves every symbolic link of an existing path; empty when it does not exist.
std::string Canonical(const std::string& path) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) == nullptr) {
        return {};
    }
    return resolved;
}

// True only for paths strictly below `root`. With root "/a/b", "/a/b/c" passes, while "/a/bc"
// fails on its 'c' and "/a/b" itself fails on length; when root is "/", any longer path starting
// with '/' passes.
bool Inside(const std::string& root, const std::string& path) {
    return path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
           (root == "/" || path[root.size()] == '/');
}

// The checks on the name alone.
void CheckName(const std::string& name) {
    if (name.empty()) {
        Refuse(name, "expected a file name inside the scene's folder");
    }
    if (name[0] == '/') {
        Refuse(name, "absolute paths are refused; expected a name inside the scene's folder");
    }
    for (char c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '\\') {
            Refuse(name, "control characters and backslashes are refused in file names");
        }
    }
    // Splits the name at each '/' and refuses any segment that is exactly "..". For "x/../y" the
    // segments are "x", "..", "y"; empty segments from "a//b" and names like "..a" pass.
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) {
            Refuse(name, "\"..\" is refused; expected a name inside the scene's folder");
        }
        start = end + 1;
    }
    if (name.back() == '/') {
        Refuse(name, "expected a file name, not a folder");
    }
}

} // namespace

// An empty folder means the current directory. The result is the canonical form that `Inside`
// later compares against, so callers should pass this value as `root`.
std::string CanonicalFolder(const std::string& folder) {
    const std::string canonical = Canonical(folder.empty() ? "." : folder);
    struct stat st{};
    if (canonical.empty() || stat(canonical.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        throw RequestError(500, "the scene's folder \"" + folder + "\" is not a readable folder");
    }
    return canonical;
}

// Name checks run before any file system call. The symbolic links are then resolved, and the real
// target must still lie below `root`, so a link inside the folder that points elsewhere is
// refused.
std::string ConfineExisting(const std::string& root, const std::string& name) {
    CheckName(name);
    const std::string canonical = Canonical(root + "/" + name);
    if (canonical.empty()) {
        throw RequestError(404, "path \"" + name + "\": no such file in the scene's folder");
    }
    if (!Inside(root, canonical)) {
        Refuse(name, "leads out of the scene's folder");
    }
    struct stat st{};
    if (stat(canonical.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        Refuse(name, "expected a regular file");
    }
    return canonical;
}

// Only the parent folder is resolved, because the file itself may not exist yet. The parent may
// equal `root` itself, which `Inside` alone would reject.
std::string ConfineNew(const std::string& root, const std::string& name) {
    CheckName(name);
    const size_t slash = name.find_last_of('/');
    const std::string parent = slash == std::string::npos ? root : Canonical(root + "/" + name.substr(0, slash));
    if (parent.empty()) {
        throw RequestError(404, "path \"" + name + "\": its folder does not exist in the scene's folder");
    }
    if (parent != root && !Inside(root, parent)) {
        Refuse(name, "leads out of the scene's folder");
    }
    const std::string path = parent + "/" + (slash == std::string::npos ? name : name.substr(slash + 1));
    struct stat st{};
    // `lstat` looks at the final name without following it, so an existing symbolic link is
    // refused instead of letting a write land at its target. A missing file is accepted.
    if (lstat(path.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) {
            Refuse(name, "is a symbolic link; expected a plain file to replace");
        }
        if (!S_ISREG(st.st_mode)) {
            Refuse(name, "expected a file name, not a folder or a special file");
        }
    }
    return path;
}

std::vector<std::string> PngFilesIn(const std::string& root) {
    std::vector<std::string> names;
    std::error_code ec;
    // When the folder cannot be read, `ec` is set and the loop sees no entries, so the result is
    // empty rather than an exception.
    for (const auto& entry : std::filesystem::directory_iterator(root, ec)) {
        const std::string name = entry.path().filename().string();
        // Skips hidden entries and names too short to hold at least one character before ".png".
        // The extension is compared case-insensitively.
        if (name.empty() || name[0] == '.' || name.size() < 5) continue;
        std::string ext = name.substr(name.size() - 4);
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (ext != ".png") continue;
        try {
            ConfineExisting(root, name);
        } catch (const RequestError&) {
            continue; // a link out of the folder or not a file: not offered
        }
        names.push_back(name);
    }
    // Sorted so the list comes out the same whatever order the directory yields.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace tessel::studio
