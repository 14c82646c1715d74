// The system calls behind OutputFile on POSIX systems. On Windows: output_file_windows.cpp.
#ifndef _WIN32

#include "host/output_file_system.h"

#include "host/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tessel::output_system {

uint64_t ProcessId() { return static_cast<uint64_t>(getpid()); }

int StandardOutput() { return 1; }

// stat follows symbolic links, so a link to a FIFO reports kOther and a link whose file is missing
// reports kNone, as any failed stat does.
PathKind KindOf(const std::string& path) {
    struct stat st{};
    if (stat(path.c_str(), &st) != 0) return PathKind::kNone;
    if (S_ISREG(st.st_mode)) return PathKind::kRegular;
    return S_ISDIR(st.st_mode) ? PathKind::kDirectory : PathKind::kOther;
}

// With no O_CREAT or O_TRUNC the file must already exist and keeps its contents; O_NOCTTY keeps a
// terminal from becoming the controlling terminal.
int OpenThrough(const std::string& path) { return open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC); }

// lstat spots the link itself, and realpath resolves every link in the chain to one absolute path;
// when realpath fails, the path is returned as given.
std::string ReplacedFile(const std::string& path) {
    struct stat link{};
    if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        char* real = realpath(path.c_str(), nullptr);
        if (real != nullptr) {
            std::string target = real;
            std::free(real);
            return target;
        }
    }
    return path;
}

// For example "out.png" gives ".", "/out.png" gives "/" and "a/b/out.png" gives "a/b".
std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

std::string PathIn(const std::string& folder, const std::string& name) { return folder + "/" + name; }

// O_EXCL makes the call fail when the name already exists, so an existing file is never opened as
// a temporary.
int CreateNew(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) return fd;
    // The file was made private; give it the permissions a newly created file would get.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    return fd;
}

// Only EINTR is retried here; a short count goes back to the caller, which writes the rest.
int64_t WriteSome(int fd, const char* bytes, size_t size) {
    for (;;) {
        const ssize_t n = write(fd, bytes, size);
        if (n >= 0 || errno != EINTR) return n;
    }
}

int64_t WriteSomeGathered(int fd, const ByteRun* runs, size_t count) {
    static_assert(kGatherRuns <= 1024, "within the smallest IOV_MAX of the systems built for");
    iovec pieces[kGatherRuns];
    // count must not exceed kGatherRuns, the size of pieces; the const_cast only fits iovec's
    // non-const pointer, as writev reads the bytes.
    for (size_t k = 0; k < count; ++k) pieces[k] = iovec{const_cast<void*>(runs[k].data), runs[k].size};
    for (;;) {
        const ssize_t n = writev(fd, pieces, static_cast<int>(count));
        if (n >= 0 || errno != EINTR) return n;
    }
}

int Sync(int fd) { return fsync(fd); }

int Close(int fd) {
    const int result = close(fd);
    // Any failure other than EINTR returns close's nonzero result with errno still set.
    return result != 0 && errno != EINTR ? result : 0;
}

bool MoveOver(const std::string& from, const std::string& to, int* error_number, std::string* reason) {
    if (rename(from.c_str(), to.c_str()) == 0) return true;
    *error_number = errno;
    *reason = std::strerror(errno);
    return false;
}

void Remove(const char* path) noexcept { unlink(path); }

} // namespace tessel::output_system

#endif // !_WIN32
