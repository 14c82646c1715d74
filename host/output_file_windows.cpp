// Output files on Windows: standard output in binary mode, devices ("NUL", pipes) written through,
// regular files replaced only once complete (a temporary file beside the target, then MoveFileEx).
#ifdef _WIN32

#include "host/output_file.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

namespace tessel {
namespace {

// ---- the list of live temporary files ---------------------------------------------------------------

constexpr int kTempSlots = 256; // more files than this written at once go unlisted
struct TempSlot {
    std::atomic<int> state{0}; // free (0), being filled in (1), names a temporary file (2)
    char path[MAX_PATH + 1];
};
TempSlot g_temp[kTempSlots];

int ListTemp(const std::string& path) {
    if (path.size() > MAX_PATH) return -1;
    for (int k = 0; k < kTempSlots; ++k) {
        int free_state = 0;
        if (g_temp[k].state.compare_exchange_strong(free_state, 1)) {
            std::memcpy(g_temp[k].path, path.c_str(), path.size() + 1);
            g_temp[k].state.store(2);
            return k;
        }
    }
    return -1;
}

void UnlistTemp(int slot) {
    if (slot >= 0) g_temp[slot].state.store(0);
}

// Twelve random letters and digits: the temporary file's name beside the output.
std::string RandomSuffix() {
    static constexpr char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 generator{(static_cast<uint64_t>(std::random_device{}()) << 32) ^
                                           static_cast<uint64_t>(GetCurrentProcessId())};
    std::string suffix(12, 'x');
    for (char& c : suffix) c = kDigits[generator() % (sizeof(kDigits) - 1)];
    return suffix;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

std::string SystemMessage(DWORD code) {
    char text[256] = {};
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                   sizeof text, nullptr);
    std::string s(text, n);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '.')) s.pop_back();
    return s.empty() ? "system error " + std::to_string(code) : s;
}

} // namespace

// ---- OutputFile ---------------------------------------------------------------------------------------

OutputFile::OutputFile(const std::string& path) : name_(path), target_(path) {
    if (path == "-") {
        name_ = "standard output";
        _setmode(1, _O_BINARY);
        fd_ = 1;
        return;
    }
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (!ec && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        if (std::filesystem::is_directory(status)) {
            throw OutputError("cannot write " + Quoted(path) + ": " + std::strerror(EISDIR));
        }
        fd_ = _open(path.c_str(), _O_WRONLY | _O_BINARY);
        if (fd_ < 0) throw OutputError("cannot open " + Quoted(path) + ": " + std::strerror(errno));
        owns_fd_ = true;
        return;
    }
    const std::string folder = FolderOf(path);
    // The name is listed before the file exists, so a signal arriving at any moment finds every
    // temporary file this program has made (deleting a name not yet created is harmless).
    std::string temp;
    for (int attempt = 0;; ++attempt) {
        temp = folder + (folder == "." ? "\\" : "") + ".tessel-" + RandomSuffix();
        temp_slot_ = ListTemp(temp);
        fd_ = _open(temp.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
        if (fd_ >= 0) break;
        const int error = errno;
        UnlistTemp(temp_slot_);
        if (error != EEXIST || attempt == 99) {
            throw OutputError("cannot create a temporary file in " + Quoted(folder) + " for " + Quoted(path) +
                              ": " + std::strerror(error));
        }
    }
    owns_fd_ = true;
    // Unlisted (too many at once): still removed on failure, only not by a signal handler.
    if (temp_slot_ < 0) temp_slot_ = kTempSlots;
    temp_path_ = temp;
}

OutputFile::~OutputFile() {
    if (owns_fd_ && fd_ >= 0) _close(fd_);
    if (!temp_path_.empty()) {
        DeleteFileA(temp_path_.c_str());
        UnlistTemp(temp_slot_ < kTempSlots ? temp_slot_ : -1);
    }
}

bool OutputFile::Write(const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const unsigned chunk = size > (1u << 30) ? (1u << 30) : static_cast<unsigned>(size);
        const int n = _write(fd_, bytes, chunk);
        if (n < 0) {
            errno_ = errno;
            return false;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

std::string OutputFile::error() const {
    return "cannot write " + (name_ == "standard output" ? name_ : Quoted(name_)) + ": " + std::strerror(errno_);
}

void OutputFile::Commit() {
    if (errno_ != 0) throw OutputError(error());
    if (temp_path_.empty()) {
        if (owns_fd_) {
            const int result = _close(fd_);
            fd_ = -1;
            if (result != 0) {
                errno_ = errno;
                throw OutputError(error());
            }
        }
        return;
    }
    if (_commit(fd_) != 0) {
        errno_ = errno;
        throw OutputError(error());
    }
    const int result = _close(fd_);
    fd_ = -1;
    if (result != 0) {
        errno_ = errno;
        throw OutputError(error());
    }
    if (!MoveFileExA(temp_path_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        throw OutputError("cannot put the finished file in place as " + Quoted(target_) + ": " +
                          SystemMessage(GetLastError()));
    }
    UnlistTemp(temp_slot_ < kTempSlots ? temp_slot_ : -1);
    temp_path_.clear();
}

void RemoveTemporaryOutputs() noexcept {
    for (TempSlot& slot : g_temp) {
        if (slot.state.load() == 2) DeleteFileA(slot.path);
    }
}

} // namespace tessel

#endif // _WIN32
