// Output files: standard output, special files written through, regular files replaced atomically.
// The system calls live in output_file_posix.cpp and output_file_windows.cpp.
#include "host/output_file.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <random>

#include "host/output_file_system.h"

namespace tessel {

namespace sys = output_system;

namespace {

// ---- the list of live temporary files ---------------------------------------------------------------

// Fixed slots, so a signal handler can walk them without locks or allocation. A slot is free (0),
// being filled in (1) or names a temporary file being written (2).
constexpr int kTempSlots = 256; // more files than this written at once go unlisted
// Constant-initialised (all zero), so the table costs nothing until a slot is used: a table filled in
// at start-up would touch its megabyte in every run.
struct TempSlot {
    std::atomic<int> state{0};
    char path[sys::kMaxPath] = {};
};
constinit TempSlot g_temp[kTempSlots];
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the slots");

int ListTemp(const std::string& path) {
    if (path.size() >= sys::kMaxPath) {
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
                                           sys::ProcessId()};
    std::string suffix(12, 'x');
    for (char& c : suffix) {
        c = kDigits[generator() % (sizeof(kDigits) - 1)];
    }
    return suffix;
}

std::string Quoted(const std::string& path) {
    return "'" + path + "'";
}

} // namespace

// ---- OutputFile ---------------------------------------------------------------------------------------

OutputFile::OutputFile(const std::string& path) : name_(path), target_(path) {
    if (path == "-") {
        name_ = "standard output";
        fd_ = sys::StandardOutput();
        return;
    }
    const sys::PathKind kind = sys::KindOf(path);
    if (kind == sys::PathKind::kDirectory) {
        throw OutputError("cannot write " + Quoted(path) + ": " + std::strerror(EISDIR));
    }
    if (kind == sys::PathKind::kOther) {
        // A FIFO, a device or a socket: written through, as a shell's redirection would.
        fd_ = sys::OpenThrough(path);
        if (fd_ < 0) {
            throw OutputError("cannot open " + Quoted(path) + ": " + std::strerror(errno));
        }
        owns_fd_ = true;
        return;
    }
    target_ = sys::ReplacedFile(path);
    const std::string folder = sys::FolderOf(target_);
    // The name is listed before the file exists, so a signal arriving at any moment finds every
    // temporary file this program has made (removing a name not yet created is harmless).
    std::string temp;
    for (int attempt = 0;; ++attempt) {
        temp = sys::PathIn(folder, ".tessel-" + RandomSuffix());
        temp_slot_ = ListTemp(temp);
        fd_ = sys::CreateNew(temp);
        if (fd_ >= 0) {
            break;
        }
        const int error = errno;
        UnlistTemp(temp_slot_);
        if (error != EEXIST || attempt == 99) {
            throw OutputError("cannot create a temporary file in " + Quoted(folder) + " for " + Quoted(path) +
                              ": " + std::strerror(error));
        }
    }
    owns_fd_ = true;
    if (temp_slot_ < 0) {
        // Unlisted (too many at once): still removed on failure, only not by a signal handler.
        temp_slot_ = kTempSlots;
    }
    temp_path_ = temp;
}

OutputFile::~OutputFile() {
    if (owns_fd_ && fd_ >= 0) {
        sys::Close(fd_);
    }
    if (!temp_path_.empty()) {
        sys::Remove(temp_path_.c_str());
        UnlistTemp(temp_slot_ < kTempSlots ? temp_slot_ : -1);
    }
}

bool OutputFile::Write(const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const int64_t n = sys::WriteSome(fd_, bytes, size);
        if (n < 0) {
            errno_ = errno;
            return false;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool OutputFile::WriteGathered(const ByteRun* runs, size_t count) {
    size_t next = 0, done = 0; // runs[next] is written up to byte `done`
    while (next < count) {
        if (done == runs[next].size) {
            ++next;
            done = 0;
            continue;
        }
        ByteRun batch[sys::kGatherRuns];
        size_t n = 0;
        batch[n++] = ByteRun{static_cast<const char*>(runs[next].data) + done, runs[next].size - done};
        for (size_t k = next + 1; k < count && n < sys::kGatherRuns; ++k) {
            if (runs[k].size > 0) batch[n++] = runs[k];
        }
        const int64_t wrote = sys::WriteSomeGathered(fd_, batch, n);
        if (wrote < 0) {
            errno_ = errno;
            return false;
        }
        // Moves past what was written: whole runs, then part of one.
        size_t left = static_cast<size_t>(wrote);
        while (left > 0 && next < count) {
            const size_t rest = runs[next].size - done;
            if (left < rest) {
                done += left;
                left = 0;
            } else {
                left -= rest;
                ++next;
                done = 0;
            }
        }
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
            const int result = sys::Close(fd_);
            fd_ = -1;
            if (result != 0) {
                errno_ = errno;
                throw OutputError(error());
            }
        }
        return;
    }
    if (sys::Sync(fd_) != 0) {
        errno_ = errno;
        throw OutputError(error());
    }
    const int result = sys::Close(fd_);
    fd_ = -1;
    if (result != 0) {
        errno_ = errno;
        throw OutputError(error());
    }
    std::string reason;
    if (!sys::MoveOver(temp_path_, target_, &errno_, &reason)) {
        throw OutputError("cannot put the finished file in place as " + Quoted(target_) + ": " + reason);
    }
    UnlistTemp(temp_slot_ < kTempSlots ? temp_slot_ : -1);
    temp_path_.clear();
}

void RemoveTemporaryOutputs() noexcept {
    for (TempSlot& slot : g_temp) {
        if (slot.state.load() == 2) {
            sys::Remove(slot.path);
        }
    }
}

} // namespace tessel
