// The system calls behind OutputFile on Windows: standard output in binary mode, devices ("NUL",
// pipes) written through, the finished file put in place with MoveFileEx.
#ifdef _WIN32

#include "host/output_file_system.h"

#include "host/output_file.h"
#include "host/platform.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <filesystem>
#include <system_error>

namespace tessel::output_system {

static_assert(kMaxPath == MAX_PATH + 1);

uint64_t ProcessId() { return static_cast<uint64_t>(GetCurrentProcessId()); }

int StandardOutput() {
    _setmode(1, _O_BINARY);
    return 1;
}

PathKind KindOf(const std::string& path) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(status)) return PathKind::kNone;
    if (std::filesystem::is_regular_file(status)) return PathKind::kRegular;
    return std::filesystem::is_directory(status) ? PathKind::kDirectory : PathKind::kOther;
}

int OpenThrough(const std::string& path) { return _open(path.c_str(), _O_WRONLY | _O_BINARY); }

std::string ReplacedFile(const std::string& path) { return path; }

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

std::string PathIn(const std::string& folder, const std::string& name) {
    return folder + (folder == "." ? "\\" : "") + name;
}

int CreateNew(const std::string& path) {
    return _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

int64_t WriteSome(int fd, const char* bytes, size_t size) {
    const unsigned chunk = size > (1u << 30) ? (1u << 30) : static_cast<unsigned>(size);
    return _write(fd, bytes, chunk);
}

// No gathered write here: the first run, and the caller comes back for the rest.
int64_t WriteSomeGathered(int fd, const ByteRun* runs, size_t) {
    return WriteSome(fd, static_cast<const char*>(runs[0].data), runs[0].size);
}

int Sync(int fd) { return _commit(fd); }

int Close(int fd) { return _close(fd); }

// The reason comes from GetLastError, not errno: the errno value is left alone.
bool MoveOver(const std::string& from, const std::string& to, int*, std::string* reason) {
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    *reason = host::SystemMessage(GetLastError());
    return false;
}

void Remove(const char* path) noexcept { DeleteFileA(path); }

} // namespace tessel::output_system

#endif // _WIN32
