// tessel render: one still frame, a frame of a sequence or a range of frames, written as PNG files or
// as raw video, rendered on every core.
//
// The plug-in is loaded once; each worker renders on an effect instance of its own. The main thread
// reads raw input frames, hands frames out in order and takes the results back in order, so output
// leaves in frame order, and at most a few frames per worker are in flight however long the run.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "cli/commands.h"
#include "host/output_file.h"
#include "host/png_io.h"

namespace tessel::cli {

namespace {

// ---- raw streams ------------------------------------------------------------------------------------

// Standard output closed by the reader: the run ends quietly.
struct BrokenPipe {};

// Reads up to `size` bytes; returns how many arrived before end of file.
size_t ReadAll(int fd, uint8_t* bytes, size_t size) {
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, bytes + got, size - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw RenderFailure(std::string("cannot read standard input: ") + std::strerror(errno));
        }
        if (n == 0) break;
        got += size_t(n);
    }
    return got;
}

// Raw video into a file appears complete or not at all (a temporary file renamed over the target when
// the last frame is written); standard output and special files are written as it goes.
class RawOutput {
public:
    explicit RawOutput(const std::string& path) {
        try {
            file_ = std::make_unique<OutputFile>(path);
        } catch (const OutputError& e) {
            throw RenderFailure(e.what());
        }
#ifdef F_SETPIPE_SZ
        // A pipe on standard output takes a frame in 64 KiB steps by default, each a wake-up of the
        // reader and of us; a larger pipe (as large as the system lets an unprivileged process make it,
        // 1 MiB by default) moves it in a few. Only a request: where refused, the pipe stays as it is.
        struct stat st {};
        if (path == "-" && ::fstat(1, &st) == 0 && S_ISFIFO(st.st_mode)) ::fcntl(1, F_SETPIPE_SZ, 1 << 20);
#endif
    }
    // The runs' bytes in order. A closed pipe throws BrokenPipe, other errors RenderFailure.
    void Write(const std::vector<ByteRun>& runs) {
        if (!file_->WriteGathered(runs.data(), runs.size())) {
            if (file_->errno_value() == EPIPE) throw BrokenPipe{};
            throw RenderFailure(file_->error());
        }
    }
    void Finish() {
        try {
            file_->Commit();
        } catch (const OutputError& e) {
            throw RenderFailure(e.what());
        }
    }

private:
    std::unique_ptr<OutputFile> file_;
};

// ---- progress ---------------------------------------------------------------------------------------

class Progress {
public:
    Progress(bool on, std::optional<int64_t> total)
        : on_(on), terminal_(::isatty(2) != 0), total_(total), start_(Clock::now()), last_(start_) {}

    void FrameDone(int64_t done, bool last) {
        if (!on_) return;
        const Clock::time_point now = Clock::now();
        const double since_last = std::chrono::duration<double>(now - last_).count();
        if (!last && since_last < (terminal_ ? 0.25 : 1.0)) return;
        last_ = now;
        const double elapsed = std::chrono::duration<double>(now - start_).count();
        const double fps = elapsed > 0 ? double(done) / elapsed : 0.0;
        char line[160];
        if (total_) {
            const double left = fps > 0 ? double(*total_ - done) / fps : 0.0;
            const long long secs = static_cast<long long>(left + 0.5);
            std::snprintf(line, sizeof line, "frame %lld/%lld  %.1f fps  %lld:%02lld left", static_cast<long long>(done),
                          static_cast<long long>(*total_), fps, secs / 60, secs % 60);
        } else {
            std::snprintf(line, sizeof line, "frame %lld  %.1f fps", static_cast<long long>(done), fps);
        }
        if (terminal_) {
            std::fprintf(stderr, "\r%s\033[K%s", line, last ? "\n" : "");
        } else {
            std::fprintf(stderr, "%s\n", line);
        }
        std::fflush(stderr);
        shown_ = !last;
    }
    // Ends an unfinished line before a message follows.
    void Interrupt() {
        if (on_ && terminal_ && shown_) std::fputc('\n', stderr);
        shown_ = false;
    }

private:
    using Clock = std::chrono::steady_clock;
    bool on_, terminal_;
    std::optional<int64_t> total_;
    Clock::time_point start_, last_;
    bool shown_ = false;
};

// ---- the frames -------------------------------------------------------------------------------------

struct Job {
    int64_t slot = 0;                     // position in the run: results come back by it
    scene::FrameTime when;
    std::optional<scene::RawFrame> input; // a frame's raw bytes read from standard input
};

// A frame's raw bytes gathered for one write: converted rows wherever they lie, and rows of zeros,
// which need no conversion and no room of their own (a transparent frame is mostly such rows): they
// are written from one block of zeros.
class RawRuns {
public:
    void Rows(const uint8_t* bytes, size_t size) {
        if (!runs_.empty() && runs_.back().data != zeros_ &&
            static_cast<const uint8_t*>(runs_.back().data) + runs_.back().size == bytes) {
            runs_.back().size += size; // the row after the last: one run
            return;
        }
        runs_.push_back(ByteRun{bytes, size});
    }
    void Zeros(size_t size) {
        while (size > 0) {
            if (runs_.empty() || runs_.back().data != zeros_ || runs_.back().size == sizeof zeros_) {
                runs_.push_back(ByteRun{zeros_, 0});
            }
            const size_t add = std::min(size, sizeof zeros_ - runs_.back().size);
            runs_.back().size += add;
            size -= add;
        }
    }
    // Writes what was gathered and starts again.
    void WriteTo(RawOutput& out) {
        out.Write(runs_);
        runs_.clear();
    }

private:
    // Never written: its pages stay the system's shared page of zeros.
    static uint8_t zeros_[size_t{64} << 10];
    std::vector<ByteRun> runs_;
};
uint8_t RawRuns::zeros_[size_t{64} << 10];

// A frame converted ahead of its turn: the rows that are not all zero, one after another (zero rows
// take no room), and which rows those are.
struct RawFrameRows {
    scene::RawFrame bytes;
    std::vector<bool> kept; // per row: converted into `bytes`; else all zero
    size_t row_bytes = 0;
};

void ConvertRawFrame(const host::World& world, RawFrameRows& raw) {
    const size_t frame_bytes = scene::RawFrameBytes(world.width(), world.height(), world.deep());
    if (raw.bytes.capacity() < frame_bytes) {
        scene::RawFrame().swap(raw.bytes); // nothing to keep: the old bytes are not copied over
        raw.bytes.reserve(frame_bytes);
    }
    raw.bytes.resize(frame_bytes); // only the rows kept are written, and only they are read
    raw.row_bytes = scene::RawFrameBytes(world.width(), 1, world.deep());
    raw.kept.assign(size_t(world.height()), false);
    size_t used = 0;
    for (int32_t y = 0; y < world.height(); ++y) {
        if (scene::RawRowUnlessZero(world, y, raw.bytes.data() + used, true)) {
            raw.kept[size_t(y)] = true;
            used += raw.row_bytes;
        }
    }
    scene::FinishStreamedRows(); // the frame may be written out by another thread
}

void WriteRawFrame(const RawFrameRows& raw, RawOutput& out) {
    RawRuns runs;
    size_t used = 0;
    for (const bool kept : raw.kept) {
        if (kept) {
            runs.Rows(raw.bytes.data() + used, raw.row_bytes);
            used += raw.row_bytes;
        } else {
            runs.Zeros(raw.row_bytes);
        }
    }
    runs.WriteTo(out);
}

struct Result {
    bool ok = false;
    std::string error;
    bool write_failed = false; // the error is the output's (the worker wrote the frame itself)
    bool broken_pipe = false;  // the reader closed standard output while the worker wrote the frame
    bool written = false;      // --raw: a worker wrote the frame out (its own, or from `raw` in its turn)
    bool claimed = false;      // --raw: a worker is writing `raw` out; the entry is its until then
    RawFrameRows raw;          // --raw, a frame not written by its worker: its rows, written in its turn
};

// Raw bytes a worker converts its frame into a piece at a time when it writes the frame out itself:
// small enough to stay in the processor's cache between the conversion and the write.
constexpr size_t kRawPieceBytes = size_t{256} << 10;

// The frame in `world` written to `out` as raw bytes, converted a few rows at a time into `piece`;
// rows of zeros are not converted and take no room in it.
void WriteRawInPieces(const host::World& world, scene::RawFrame& piece, RawOutput& out) {
    const size_t row_bytes = scene::RawFrameBytes(world.width(), 1, world.deep());
    const size_t rows = std::max<size_t>(1, kRawPieceBytes / std::max<size_t>(1, row_bytes));
    // The piece is pixel memory large enough to be a large page of its own, though only its start is
    // used: from the heap, its 64 small pages were each a page fault in a worker's first frame (on a
    // virtual machine each costs about as much as clearing a large page).
    if (piece.capacity() < host::kLargePixelBlockBytes) piece.reserve(host::kLargePixelBlockBytes);
    piece.resize(rows * row_bytes);
    RawRuns runs;
    size_t used = 0; // rows of `piece` holding bytes not yet written
    for (int32_t y = 0; y < world.height(); ++y) {
        if (used == rows) {
            runs.WriteTo(out);
            used = 0;
        }
        uint8_t* at = piece.data() + used * row_bytes;
        if (scene::RawRowUnlessZero(world, y, at, false)) {
            runs.Rows(at, row_bytes);
            ++used;
        } else {
            runs.Zeros(row_bytes);
        }
    }
    runs.WriteTo(out);
}

// What the run renders: frames first .. end - 1 (end unknown: until the input ends), or one still.
struct Plan {
    int64_t first = 0;
    std::optional<int64_t> end;
    bool still = false; // a single render at the scene's time
};

Plan PlanOf(const Sequencing& seq) {
    Plan plan;
    if (seq.first) {
        plan.first = *seq.first;
        plan.end = *seq.end;
    } else if (seq.frame) {
        plan.first = *seq.frame;
        plan.end = *seq.frame + 1;
    } else if (!seq.input_raw()) {
        plan.still = true;
        plan.end = 1;
    }
    return plan;
}

} // namespace

int RunRender(const Options& options) {
    const Sequencing& seq = options.sequencing;
    if (options.output.empty()) {
        throw UsageError("missing the output: -o OUT.png (or a pattern for --frames, or -o - with --raw)");
    }
    if (seq.first && seq.frame) {
        throw UsageError("--frames and --frame exclude each other");
    }
    const Plan plan = PlanOf(seq);
    const bool range = seq.first.has_value() || (seq.input_raw() && !seq.frame);

    // The output: a raw stream, one PNG file, or a PNG file per frame.
    scene::FramePattern pattern;
    if (seq.raw) {
        CheckOutputFile(options.output, ".raw");
    } else {
        std::string why;
        if (options.output == "-" && range) {
            throw UsageError("-o - takes one PNG frame; for a range of frames add --raw, or give a pattern");
        }
        const bool parsed = scene::ParseFramePattern(options.output, pattern, why);
        if (range && (!parsed || !pattern.has_conversion())) {
            throw InputError("-o \"" + options.output + "\": expected " +
                             (parsed ? "a file name pattern with one integer conversion for a range of frames, such "
                                       "as out/frame_%05d.png"
                                     : why));
        }
        if (!parsed || !pattern.has_conversion()) {
            // One frame: the name as written.
            pattern = scene::FramePattern{};
            pattern.prefix = options.output;
        }
        CheckOutputFile(options.output, ".png");
        CheckOutputFolder(pattern.Format(plan.first));
    }

    Scene scene = options.given_scene ? *options.given_scene : SceneOf(options);
    if (seq.fps) scene.fps = seq.fps;
    std::unique_ptr<scene::Plugin> own_plugin;
    if (!options.loaded_plugin) own_plugin = LoadPlugin(FindPlugin(options.plugin));
    scene::Plugin* plugin = options.loaded_plugin ? options.loaded_plugin : own_plugin.get();
    Animation animation(scene, plugin->host());
    if (!options.given_scene) PrintWarnings(animation.warnings());
    if (seq.input_raw()) animation.TakeInputFromCaller(seq.input_width, seq.input_height);
    const scene::Rate rate = animation.rate();
    auto time_of = [&](int64_t frame) {
        return plan.still ? scene::TimeAt(rate, scene.time) : scene::FrameAt(rate, frame);
    };
    if (plan.end) {
        scene::FrameAt(rate, *plan.end - 1); // bad input now, rather than at the last frame
        const scene::FrameTime first = time_of(plan.first);
        animation.CheckFrames(first.frame, plan.still ? first.frame + 1 : *plan.end);
    }
    const std::optional<int64_t> total = plan.end ? std::optional<int64_t>(*plan.end - plan.first) : std::nullopt;

    // By default a worker a core; with frames read from standard input, one fewer: this thread reading
    // them (a frame's bytes copied in from the pipe or file) keeps a core busy, and a worker more than
    // the cores left only shares them.
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    int jobs = seq.jobs > 0 ? seq.jobs : std::max(1, cores - (seq.input_raw() ? 1 : 0));
    if (total && *total < jobs) jobs = static_cast<int>(*total);

    std::optional<RawOutput> raw_out;
    if (seq.raw) {
#ifdef SIGPIPE // Windows has no such signal: a closed pipe fails the write there anyway
        ::signal(SIGPIPE, SIG_IGN); // a closed pipe shows as EPIPE on the write instead
#endif
        raw_out.emplace(options.output);
    }
    const bool show = seq.progress == Sequencing::Progress::kOn ||
                      (seq.progress == Sequencing::Progress::kAuto && ::isatty(2) && !plan.still);
    Progress progress(show, total);

    // ---- the pipeline ----
    std::mutex lock;
    std::condition_variable work_ready, result_ready;
    std::deque<Job> queue;
    std::map<int64_t, Result> results;
    // Raw frames: a worker whose rendered frame is the next to go out (every frame before it written)
    // writes it out itself, converted a piece at a time, and no frame-sized buffer holds it. A frame
    // finished ahead of those before it is converted whole into a raw buffer, written in its turn (by
    // a worker or by this thread), so the worker goes on at once. Buffers already written are filled
    // again: no frame-sized buffer is taken (and faulted in) afresh for each frame. A worker takes one
    // only once its frame is rendered, when the frames before it have mostly been written and their
    // buffers are back.
    std::vector<scene::RawFrame> spare_raw; // the bytes of raw frames written
    // The frame whose turn it is to be written out: advanced under `lock` by whoever wrote the one
    // before (a worker, or this thread from a raw buffer), so only one thread writes at a time.
    int64_t next_out = 0;
    bool stopping = false;
    // The frame this thread waits for (-1 while it does not wait): a worker wakes it only once that
    // frame's result is there and no worker is writing it, not for every frame stored (with two jobs
    // a third of the frames finish ahead of the one before them, and each such wake-up took a core
    // from the workers for nothing).
    int64_t awaited = -1;
    // Under `lock`.
    auto awaited_ready = [&] {
        if (awaited < 0) return false;
        const auto it = results.find(awaited);
        return it != results.end() && !it->second.claimed;
    };

    // Called by a worker with `guard` held after it stored its result: frames waiting in raw buffers
    // whose turn has come are written out here, in order, the lock released around each write. This
    // thread would write them too, but it wakes later (on a loaded machine often after another frame
    // has finished, found the frame before it unwritten and paid the whole-frame conversion); a worker
    // already awake moves the turn on at once, so that more frames are written by their own workers.
    // An entry being written is `claimed`: this thread takes no claimed entry out of `results`.
    auto write_waiting = [&](std::unique_lock<std::mutex>& guard) {
        for (;;) {
            const auto it = results.find(next_out);
            if (it == results.end()) return;
            Result& waiting = it->second;
            if (!waiting.ok || waiting.written || waiting.claimed || waiting.broken_pipe || waiting.write_failed) {
                return;
            }
            waiting.claimed = true;
            guard.unlock();
            bool advanced = false;
            try {
                WriteRawFrame(waiting.raw, *raw_out);
                advanced = true;
            } catch (const BrokenPipe&) {
                waiting.broken_pipe = true;
            } catch (const std::exception& e) {
                waiting.write_failed = true;
                waiting.error = e.what();
            }
            guard.lock();
            waiting.claimed = false;
            if (!advanced) return;
            waiting.written = true;
            spare_raw.push_back(std::move(waiting.raw.bytes));
            ++next_out;
        }
    };

    // Raw input frames: this thread only reads each frame's bytes (into a buffer that a worker gave
    // back, when there is one) and the worker converts them into a world of its own, kept from frame to
    // frame; the conversion runs on every worker instead of one after another here.
    std::vector<scene::RawFrame> spare_input; // under `lock`
    auto worker = [&](host::Host* instance) {
        scene::RawFrame raw_piece;
        host::World input_world; // this worker's input frames, converted from their raw bytes
        for (;;) {
            Job job;
            Result result;
            {
                std::unique_lock<std::mutex> guard(lock);
                work_ready.wait(guard, [&] { return stopping || !queue.empty(); });
                if (queue.empty()) return;
                job = std::move(queue.front());
                queue.pop_front();
            }
            try {
                if (job.input) {
                    scene::RawIntoWorld(job.input->data(), seq.input_width, seq.input_height, animation.deep(),
                                        input_world);
                    std::lock_guard<std::mutex> guard(lock);
                    spare_input.push_back(std::move(*job.input));
                    job.input.reset();
                }
                const host::RenderOptions render =
                    animation.Apply(*instance, job.when, seq.input_raw() ? &input_world : nullptr);
                scene::RenderFrame(*instance, render);
                if (seq.raw) {
                    bool in_turn = false;
                    {
                        std::lock_guard<std::mutex> guard(lock);
                        in_turn = job.slot == next_out;
                        if (!in_turn && !spare_raw.empty()) {
                            result.raw.bytes = std::move(spare_raw.back());
                            spare_raw.pop_back();
                        }
                    }
                    if (in_turn) {
                        try {
                            WriteRawInPieces(instance->output(), raw_piece, *raw_out);
                            result.written = true;
                        } catch (const BrokenPipe&) {
                            result.broken_pipe = true;
                        } catch (const std::exception&) {
                            result.write_failed = true;
                            throw;
                        }
                    } else {
                        ConvertRawFrame(instance->output(), result.raw);
                    }
                } else {
                    // Straight from the output frame, a row at a time: no copy of the frame.
                    WritePng(pattern.Format(job.when.frame), scene::PngRowsOf(instance->output()),
                             options.png_compression);
                }
                result.ok = true;
            } catch (const std::exception& e) {
                result.error = e.what();
            }
            bool wake = false;
            {
                std::unique_lock<std::mutex> guard(lock);
                if (result.written) ++next_out;
                results[job.slot] = std::move(result);
                if (seq.raw) write_waiting(guard);
                wake = awaited_ready();
            }
            if (wake) result_ready.notify_all();
        }
    };
    std::vector<std::thread> threads;
    auto stop_workers = [&] {
        {
            std::lock_guard<std::mutex> guard(lock);
            stopping = true;
            queue.clear();
        }
        work_ready.notify_all();
        for (std::thread& t : threads) t.join();
        threads.clear();
    };

    const int64_t window = 2 * int64_t(jobs); // frames handed out and not yet written
    const size_t input_bytes =
        seq.input_raw() ? scene::RawFrameBytes(seq.input_width, seq.input_height, animation.deep()) : 0;
    int64_t issued = 0, written = 0;
    bool input_ended = false;
    std::string failure;
    bool broken_pipe = false;
    // Hands out frames up to the window (reading their input when it comes from standard input).
    auto issue_jobs = [&] {
        while (!input_ended && (!total || issued < *total) && issued - written < window) {
            Job job;
            job.slot = issued;
            job.when = time_of(plan.first + issued);
            if (seq.input_raw()) {
                scene::RawFrame bytes;
                {
                    std::lock_guard<std::mutex> guard(lock);
                    if (!spare_input.empty()) {
                        bytes = std::move(spare_input.back());
                        spare_input.pop_back();
                    }
                }
                bytes.resize(input_bytes); // read into whole below (or the run ends)
                const size_t got = ReadAll(0, bytes.data(), input_bytes);
                if (got == 0) {
                    input_ended = true;
                    if (total) {
                        failure = "standard input ended after " + std::to_string(issued) + " frames; --frames asked for " +
                                  std::to_string(*total);
                    }
                    return;
                }
                if (got < input_bytes) {
                    input_ended = true;
                    failure = "frame " + std::to_string(job.when.frame) + ": standard input ended inside the frame (" +
                              std::to_string(got) + " of " + std::to_string(input_bytes) + " bytes of a " +
                              std::to_string(seq.input_width) + "x" + std::to_string(seq.input_height) + " frame)";
                    return;
                }
                job.input = std::move(bytes);
            }
            {
                std::lock_guard<std::mutex> guard(lock);
                queue.push_back(std::move(job));
            }
            work_ready.notify_one();
            ++issued;
        }
    };

    // The workers' instances: the first is the plug-in's own and starts on the first frames at once;
    // the others are made and prepared meanwhile, on this thread, each starting as soon as it is
    // ready, so that their set-up (parameter registration, the input layer) overlaps the first
    // frames instead of delaying them all.
    std::vector<std::unique_ptr<host::Host>> extra;
    auto start_worker = [&](host::Host& instance, bool last) {
        if (last) {
            animation.PrepareLast(instance); // every instance holds the one input layer, not a copy
        } else {
            animation.Prepare(instance);
        }
        instance.SetMarkFreshMemory(false); // untouched pages cost nothing, as on a real host
        instance.SetRecycleOutput(true);
        if (options.host_memory >= 0) instance.SetAllocationBudget(options.host_memory);
        threads.emplace_back(worker, &instance);
    };
    try {
        start_worker(plugin->host(), jobs == 1);
        issue_jobs();
        for (int k = 1; k < jobs; ++k) {
            extra.push_back(plugin->NewInstance());
            start_worker(*extra.back(), k == jobs - 1);
        }
    } catch (...) {
        stop_workers();
        throw;
    }

    try {
        for (;;) {
            issue_jobs();
            if (written == issued) break;
            Result result;
            {
                std::unique_lock<std::mutex> guard(lock);
                awaited = written;
                result_ready.wait(guard, awaited_ready);
                awaited = -1;
                result = std::move(results[written]);
                results.erase(written);
            }
            const int64_t frame = time_of(plan.first + written).frame;
            if (result.broken_pipe) throw BrokenPipe{};
            if (result.write_failed) {
                failure = result.error;
                break;
            }
            if (!result.ok) {
                failure = (plan.still ? std::string() : "frame " + std::to_string(frame) + ": ") + result.error;
                break;
            }
            if (raw_out && !result.written) {
                WriteRawFrame(result.raw, *raw_out);
                std::lock_guard<std::mutex> guard(lock);
                spare_raw.push_back(std::move(result.raw.bytes));
                ++next_out;
            }
            ++written;
            progress.FrameDone(written, (total && written == *total) || (input_ended && written == issued));
        }
        if (failure.empty() && raw_out) raw_out->Finish();
    } catch (const BrokenPipe&) {
        broken_pipe = true;
    } catch (const std::exception& e) {
        failure = e.what();
    }
    stop_workers();
    extra.clear();
    if (broken_pipe) {
        progress.Interrupt();
        return 1;
    }
    if (!failure.empty()) {
        progress.Interrupt();
        throw RenderFailure(failure);
    }
    return 0;
}

} // namespace tessel::cli
