// The system calls behind OutputFile (output_file.cpp): one implementation for POSIX systems
// (output_file_posix.cpp) and one for Windows (output_file_windows.cpp). Functions that fail answer -1
// (or false) with errno set, as the C library does.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tessel {
struct ByteRun; // output_file.h
}

namespace tessel::output_system {

// Room for the longest path the system takes, with its terminating zero (Windows: MAX_PATH + 1).
#ifdef _WIN32
inline constexpr size_t kMaxPath = 260 + 1;
#else
inline constexpr size_t kMaxPath = PATH_MAX;
#endif

// Seeds the temporary names apart between processes.
uint64_t ProcessId();

// Standard output, ready for binary data: its descriptor.
int StandardOutput();

enum class PathKind { kNone, kRegular, kDirectory, kOther };
// What `path` names now (following symbolic links); kNone when nothing is there or it cannot be told.
PathKind KindOf(const std::string& path);

// Opens an existing special file (a FIFO, a device) for writing straight through.
int OpenThrough(const std::string& path);

// The file a regular output replaces: the path itself, or the file a symbolic link names, so the link
// stays a link.
std::string ReplacedFile(const std::string& path);

// The folder of `path` as the error messages name it, and a file named `name` in that folder.
std::string FolderOf(const std::string& path);
std::string PathIn(const std::string& folder, const std::string& name);

// Creates `path`, which must not exist yet, for writing, with the permissions a new file gets.
int CreateNew(const std::string& path);

// Writes some of the bytes: how many, or -1.
int64_t WriteSome(int fd, const char* bytes, size_t size);
// The most runs WriteSomeGathered takes in one call.
inline constexpr size_t kGatherRuns = 64;
// Writes some of the bytes of runs[0], runs[1], ... in order (count at most kGatherRuns, every run
// non-empty): how many, or -1. Where the system has no gathered write, some of the first run only.
int64_t WriteSomeGathered(int fd, const ByteRun* runs, size_t count);

// Flushes a file's data to its device; closes a descriptor (an interrupted close counts as closed).
int Sync(int fd);
int Close(int fd);

// Renames `from` over `to`. On failure, false with the system's reason in `reason` and, where the
// system reports it as an errno value, that value in `error_number` (else it is left alone).
bool MoveOver(const std::string& from, const std::string& to, int* error_number, std::string* reason);

// Removes a file. Async-signal-safe.
void Remove(const char* path) noexcept;

} // namespace tessel::output_system
