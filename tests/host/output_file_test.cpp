// Output files written from gathered runs: the bytes arrive in the runs' order through a pipe whose
// reader is slower than the writer, whatever the runs (empty ones, one buffer standing for many, more
// runs than one system call takes, more bytes than the pipe holds).
#ifndef _WIN32

#include "host/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "support/test_files.h"

namespace tessel {
namespace {

TEST(OutputFile, GatheredRunsArriveInOrderThroughAPipe) {
    const std::filesystem::path fifo = testing::TestFolder("output_file", "gathered") / "pipe";
    std::filesystem::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    std::vector<uint8_t> counting(100000), zeros(7000, 0);
    for (size_t k = 0; k < counting.size(); ++k) counting[k] = uint8_t(k * 13 + k / 256);
    std::vector<ByteRun> runs;
    std::string expected;
    const auto add = [&](const uint8_t* data, size_t size) {
        runs.push_back(ByteRun{data, size});
        expected.append(reinterpret_cast<const char*>(data), size);
    };
    add(counting.data(), 0); // empty runs first, between and last
    for (size_t k = 0; k < 300; ++k) {
        add(zeros.data(), zeros.size()); // the same bytes again and again
        add(counting.data() + (k * 331) % 90000, 1 + (k * 97) % 9000);
        if (k % 7 == 0) add(zeros.data(), 0);
    }
    add(counting.data(), counting.size());
    add(zeros.data(), 0);

    std::string got;
    std::thread reader([&] {
        const int fd = ::open(fifo.c_str(), O_RDONLY);
        if (fd < 0) return;
        char buffer[3000]; // less than a pipe holds: the writer waits on it
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) break;
            got.append(buffer, size_t(n));
        }
        ::close(fd);
    });
    {
        OutputFile out(fifo.string()); // a FIFO is written through; the open waits for the reader
        EXPECT_TRUE(out.WriteGathered(runs.data(), runs.size())) << out.error();
        EXPECT_TRUE(out.WriteGathered(runs.data(), 0));
        out.Commit();
    }
    reader.join();
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
}

} // namespace
} // namespace tessel

#endif // !_WIN32
