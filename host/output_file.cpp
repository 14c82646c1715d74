// Output files: standard output, special files written through, regular files replaced atomically.
// On Windows: output_file_windows.cpp.
#ifndef _WIN32

#include "host/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <random>

namespace tessel {

namespace {

// ---- the list of live temporary files ---------------------------------------------------------------

// Fixed slots, so a signal handler can walk them without locks or allocation. A slot is free (0),
// being filled in (1) or names a temporary file being written (2).
constexpr int kTempSlots = 256; // more files than this written at once go unlisted
struct TempSlot {
    std::atomic<int> state{0};
    char path[PATH_MAX];
};
TempSlot g_temp[kTempSlots];
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the slots");

int ListTemp(const std::string& path) {
    if (path.size() >= PATH_MAX) {
        return -1;
    }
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
    if (slot >= 0) {
        g_temp[slot].state.store(0);
    }
}

// Twelve random letters and digits: the temporary file's name beside the output.
std::string RandomSuffix() {
    static constexpr char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 generator{(static_cast<uint64_t>(std::random_device{}()) << 32) ^
                                           static_cast<uint64_t>(getpid())};
    std::string suffix(12, 'x');
    for (char& c : suffix) {
        c = kDigits[generator() % (sizeof(kDigits) - 1)];
    }
    return suffix;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

std::string Quoted(const std::string& path) {
    return "'" + path + "'";
}

} // namespace

// ---- OutputFile ---------------------------------------------------------------------------------------

OutputFile::OutputFile(const std::string& path) : name_(path), target_(path) {
    if (path == "-") {
        name_ = "standard output";
        fd_ = 1;
        return;
    }
    struct stat st{};
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        if (S_ISDIR(st.st_mode)) {
            throw OutputError("cannot write " + Quoted(path) + ": " + std::strerror(EISDIR));
        }
        // A FIFO, a device or a socket: written through, as a shell's redirection would.
        fd_ = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd_ < 0) {
            throw OutputError("cannot open " + Quoted(path) + ": " + std::strerror(errno));
        }
        owns_fd_ = true;
        return;
    }
    struct stat link{};
    if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        // A symlink to a regular file: replace the file it names and keep the link.
        char* real = realpath(path.c_str(), nullptr);
        if (real != nullptr) {
            target_ = real;
            std::free(real);
        }
    }
    // The name is listed before the file exists, so a signal arriving at any moment finds every
    // temporary file this program has made (unlinking a name not yet created is harmless).
    std::string temp;
    for (int attempt = 0;; ++attempt) {
        temp = FolderOf(target_) + "/.tessel-" + RandomSuffix();
        temp_slot_ = ListTemp(temp);
        fd_ = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0600);
        if (fd_ >= 0) {
            break;
        }
        const int error = errno;
        UnlistTemp(temp_slot_);
        if (error != EEXIST || attempt == 99) {
            throw OutputError("cannot create a temporary file in " + Quoted(FolderOf(target_)) + " for " +
                              Quoted(path) + ": " + std::strerror(error));
        }
    }
    owns_fd_ = true;
    if (temp_slot_ < 0) {
        // Unlisted (too many at once): still removed on failure, only not by a signal handler.
        temp_slot_ = kTempSlots;
    }
    // The file was made private; give it the permissions a newly created file would get.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd_, 0666 & ~mask);
    temp_path_ = temp;
}

OutputFile::~OutputFile() {
    if (owns_fd_ && fd_ >= 0) {
        close(fd_);
    }
    if (!temp_path_.empty()) {
        unlink(temp_path_.c_str());
        UnlistTemp(temp_slot_ < kTempSlots ? temp_slot_ : -1);
    }
}

bool OutputFile::Write(const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(fd_, bytes, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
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
    if (errno_ != 0) {
        throw OutputError(error());
    }
    if (temp_path_.empty()) {
        if (owns_fd_) {
            const int result = close(fd_);
            fd_ = -1;
            if (result != 0 && errno != EINTR) {
                errno_ = errno;
                throw OutputError(error());
            }
        }
        return;
    }
    if (fsync(fd_) != 0) {
        errno_ = errno;
        throw OutputError(error());
    }
    const int result = close(fd_);
    fd_ = -1;
    if (result != 0 && errno != EINTR) {
        errno_ = errno;
        throw OutputError(error());
    }
    if (rename(temp_path_.c_str(), target_.c_str()) != 0) {
        errno_ = errno;
        throw OutputError("cannot put the finished file in place as " + Quoted(target_) + ": " +
                          std::strerror(errno_));
    }
    UnlistTemp(temp_slot_ < kTempSlots ? temp_slot_ : -1);
    temp_path_.clear();
}

void RemoveTemporaryOutputs() noexcept {
    for (TempSlot& slot : g_temp) {
        if (slot.state.load() == 2) {
            unlink(slot.path);
        }
    }
}

} // namespace tessel

#endif // !_WIN32
