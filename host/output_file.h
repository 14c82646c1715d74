// Files the clients write (PNG pictures, raw video), as the tools beside them write files:
//
// - "-" is standard output, written as it goes.
// - An existing file that is not a regular file (a FIFO, a character device such as /dev/null, or a
//   symlink to one) is opened and written straight through; it is never replaced.
// - Anything else appears complete or not at all: the bytes go to a temporary file in the target's
//   folder (for a symlink, the folder of the file it names, so the link stays a link), which is
//   renamed over the target once every byte is written and flushed.
//
// Temporary files still being written are listed, so a signal handler can remove them
// (RemoveTemporaryOutputs) before the program dies.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace tessel {

// An output that could not be opened, written or put in place; the message names the file and the
// system's reason ("No space left on device").
struct OutputError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Bytes to write, one piece of several written in order with one call (OutputFile::WriteGathered).
struct ByteRun {
    const void* data = nullptr;
    size_t size = 0;
};

class OutputFile {
public:
    // Opens `path` as above. Throws OutputError.
    explicit OutputFile(const std::string& path);
    // Without Commit, a temporary file is removed; the target is left as it was.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Writes all the bytes (retrying interrupted and partial writes). False on failure, with
    // errno_value() and error() saying why; nothing more should be written then.
    bool Write(const void* data, size_t size);
    // Writes the runs' bytes one run after the other, as Write of each would, but handing the system
    // several runs at a time (a frame's rows from different buffers in a few calls). Runs may be empty
    // and may share their bytes (one row of zeros standing for many).
    bool WriteGathered(const ByteRun* runs, size_t count);
    // Flushes and closes, and renames a temporary file over the target. Throws OutputError.
    void Commit();

    int errno_value() const { return errno_; }
    std::string error() const; // "cannot write 'out.png': No space left on device"
    const std::string& name() const { return name_; } // the path, or "standard output"

private:
    std::string name_, target_;
    std::string temp_path_; // the temporary file until it is renamed into place; empty when written through
    int fd_ = -1;
    int temp_slot_ = -1; // index into the list of live temporary files, or -1
    int errno_ = 0;
    bool owns_fd_ = false;
};

// Removes every temporary output file still being written. Async-signal-safe: for SIGINT and
// SIGTERM handlers, which then let the signal end the program.
void RemoveTemporaryOutputs() noexcept;

} // namespace tessel
