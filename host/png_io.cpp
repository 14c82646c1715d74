// PNG reading and writing through libpng's classic interface. libpng reports errors by longjmp, so
// the libpng calls live in small functions that own no C++ objects with destructors between setjmp
// and the calls; the outcome is turned into a PngError by the callers.
#include "host/png_io.h"

#ifndef TESSEL_PNG_WITH_STB // builds without libpng use png_codec_stb.cpp instead

#include "host/output_file.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace tessel {

namespace {

// ---- helpers --------------------------------------------------------------------------------------

// Where libpng's error and warning callbacks leave their text.
struct PngMessages {
    char error[256] = {};
};

void OnPngError(png_structp png, png_const_charp message) {
    auto* messages = static_cast<PngMessages*>(png_get_error_ptr(png));
    if (messages != nullptr) {
        std::snprintf(messages->error, sizeof messages->error, "%s", message != nullptr ? message : "");
    }
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {
    // Warnings (a bad ancillary chunk, say) do not stop the image from being read.
}

std::string Describe(const std::string& path, const std::string& what) {
    return "PNG file '" + path + "': " + what;
}

// ---- reading --------------------------------------------------------------------------------------

// Header facts of an opened image, after the transformations to RGBA are set.
struct ReadState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_uint_32 width = 0, height = 0;
    int bit_depth = 0;
    size_t rowbytes = 0;
    int passes = 1; // 7 for an interlaced image
};

// Reads the header and sets up the expansion to RGBA. Returns false with messages filled on error.
bool ReadHeader(ReadState& state, std::FILE* file, PngMessages& messages) {
    if (setjmp(png_jmpbuf(state.png))) {
        return false;
    }
    png_init_io(state.png, file);
    // Images as large as the host's worlds allow; libpng's default limit is smaller than a 4K frame.
    png_set_user_limits(state.png, 0x7fffffffu / 8u, 0x7fffffffu / 8u);
    png_read_info(state.png, state.info);

    int bit_depth = 0, color_type = 0, interlace = 0;
    png_get_IHDR(state.png, state.info, &state.width, &state.height, &bit_depth, &color_type, &interlace,
                 nullptr, nullptr);

    if (color_type == PNG_COLOR_TYPE_PALETTE) {
        png_set_palette_to_rgb(state.png);
    }
    if (color_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8) {
        png_set_expand_gray_1_2_4_to_8(state.png);
    }
    const bool has_trns = png_get_valid(state.png, state.info, PNG_INFO_tRNS) != 0;
    if (has_trns) {
        png_set_tRNS_to_alpha(state.png);
    }
    if (color_type == PNG_COLOR_TYPE_GRAY || color_type == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_set_gray_to_rgb(state.png);
    }
    const bool has_alpha = (color_type & PNG_COLOR_MASK_ALPHA) != 0 || has_trns;
    if (!has_alpha) {
        png_set_add_alpha(state.png, bit_depth == 16 ? 0xffff : 0xff, PNG_FILLER_AFTER);
    }
    if (bit_depth == 16) {
        // PNG stores 16-bit samples big-endian; we want them as native uint16_t.
        const uint16_t probe = 1;
        unsigned char first = 0;
        std::memcpy(&first, &probe, 1);
        if (first == 1) {
            png_set_swap(state.png);
        }
    }
    state.passes = png_set_interlace_handling(state.png);
    png_read_update_info(state.png, state.info);

    state.bit_depth = png_get_bit_depth(state.png, state.info);
    state.rowbytes = png_get_rowbytes(state.png, state.info);
    (void)messages;
    return true;
}

// Reads the rows into `pixels` (rows of state.rowbytes, back to back), one row at a time in every
// pass of an interlaced image, so no table of row addresses is needed.
bool ReadRows(ReadState& state, unsigned char* pixels, PngMessages&) {
    if (setjmp(png_jmpbuf(state.png))) {
        return false;
    }
    for (int pass = 0; pass < state.passes; ++pass) {
        for (png_uint_32 y = 0; y < state.height; ++y) {
            png_read_row(state.png, pixels + size_t{y} * state.rowbytes, nullptr);
        }
    }
    png_read_end(state.png, nullptr);
    return true;
}

std::string OutOfMemory(const ReadState& state) {
    return "out of memory for " + std::to_string(state.width) + " x " + std::to_string(state.height) + " pixels";
}

// ---- writing --------------------------------------------------------------------------------------

// libpng's output, gathered into blocks: libpng hands over each chunk in three pieces (length and
// type, data, checksum), and a frame's file then reaches the system in a few large writes. A failed
// write stops the encoder, the system's reason kept in the file.
struct BufferedOutput {
    OutputFile* file = nullptr;
    unsigned char* buffer = nullptr;
    size_t used = 0, capacity = 0;

    bool Flush() {
        const bool ok = used == 0 || file->Write(buffer, used);
        used = 0;
        return ok;
    }
};

constexpr size_t kOutputBlock = size_t{64} << 10;

void WriteToOutput(png_structp png, png_bytep data, size_t size) {
    auto* out = static_cast<BufferedOutput*>(png_get_io_ptr(png));
    if (out->used + size > out->capacity && !out->Flush()) png_error(png, "write failed");
    if (size >= out->capacity) {
        if (!out->file->Write(data, size)) png_error(png, "write failed");
        return;
    }
    std::memcpy(out->buffer + out->used, data, size);
    out->used += size;
}

void FlushOutput(png_structp) {}

// Encodes the rows, each filled into `row` and passed on. At the fast setting zlib's level 1 runs
// with the Sub filter (see PngCompression).
bool WriteRows(png_structp png, png_infop info, BufferedOutput* out, const PngRows& rows, PngCompression compression,
               png_bytep row) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_set_write_fn(png, out, WriteToOutput, FlushOutput);
    if (compression == PngCompression::kFast) {
        png_set_compression_level(png, 1);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    } else {
        png_set_compression_level(png, 9);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    }
    png_set_IHDR(png, info, static_cast<png_uint_32>(rows.width), static_cast<png_uint_32>(rows.height),
                 rows.bit_depth, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int32_t y = 0; y < rows.height; ++y) {
        rows.fill(y, row);
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    return true;
}

} // namespace

// ---- entry points ---------------------------------------------------------------------------------

PngImage ReadPng(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        throw PngError(Describe(path, std::string("cannot open: ") + std::strerror(errno)));
    }
    unsigned char signature[8] = {};
    if (std::fread(signature, 1, sizeof signature, file) != sizeof signature ||
        png_sig_cmp(signature, 0, sizeof signature) != 0) {
        std::fclose(file);
        throw PngError(Describe(path, "not a PNG file (bad signature)"));
    }

    PngMessages messages;
    ReadState state;
    state.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &messages, OnPngError, OnPngWarning);
    if (state.png != nullptr) {
        state.info = png_create_info_struct(state.png);
    }
    if (state.png == nullptr || state.info == nullptr) {
        png_destroy_read_struct(&state.png, &state.info, nullptr);
        std::fclose(file);
        throw PngError(Describe(path, "out of memory"));
    }
    png_set_sig_bytes(state.png, sizeof signature);

    std::string failure;
    PngImage image;
    if (!ReadHeader(state, file, messages)) {
        failure = std::string("malformed: ") + messages.error;
    } else if (state.width == 0 || state.height == 0 || state.width > 0x7fffffffu ||
               state.height > 0x7fffffffu) {
        failure = "malformed: image has no pixels";
    } else if (uint64_t{state.width} * state.height > uint64_t{kLargestPngPixels}) {
        failure = std::to_string(state.width) + " x " + std::to_string(state.height) + " pixels is larger than the " +
                  std::to_string(kLargestPngPixels) + " pixels a picture may have";
    } else {
        const size_t channel_bytes = state.bit_depth == 16 ? 2 : 1;
        const size_t expected_rowbytes = size_t{state.width} * 4 * channel_bytes;
        if (state.rowbytes != expected_rowbytes) {
            failure = "unexpected row layout after conversion to RGBA";
        } else {
            // Left uninitialised: its pages are touched only as rows arrive, so a file whose data
            // ends early fails without first costing the memory its header claims.
            std::unique_ptr<unsigned char[]> data(new (std::nothrow) unsigned char[expected_rowbytes * state.height]);
            if (!data) {
                failure = OutOfMemory(state);
            } else if (!ReadRows(state, data.get(), messages)) {
                failure = std::string("malformed: ") + messages.error;
            } else {
                image.width = static_cast<int32_t>(state.width);
                image.height = static_cast<int32_t>(state.height);
                image.bit_depth = state.bit_depth == 16 ? 16 : 8;
                const size_t count = size_t{state.width} * state.height * 4;
                try {
                    image.rgba.resize(count);
                } catch (const std::bad_alloc&) {
                    failure = OutOfMemory(state);
                }
                if (!failure.empty()) {
                    image = PngImage{};
                } else if (image.bit_depth == 16) {
                    std::memcpy(image.rgba.data(), data.get(), count * 2);
                } else {
                    for (size_t i = 0; i < count; ++i) {
                        image.rgba[i] = data[i];
                    }
                }
            }
        }
    }
    png_destroy_read_struct(&state.png, &state.info, nullptr);
    std::fclose(file);
    if (!failure.empty()) {
        throw PngError(Describe(path, failure));
    }
    return image;
}

void WritePng(const std::string& path, const PngImage& image, PngCompression compression) {
    CheckWritable(path, image);
    WritePng(path, RowsOf(image), compression);
}

void WritePng(const std::string& path, const PngRows& rows, PngCompression compression) {
    CheckWritable(path, rows);
    // One row at a time in the file's byte order: no copy of the whole picture is made.
    std::vector<unsigned char> row(size_t(rows.width) * 4 * (rows.bit_depth == 16 ? 2 : 1));
    std::unique_ptr<unsigned char[]> block(new unsigned char[kOutputBlock]);

    std::unique_ptr<OutputFile> file;
    try {
        file = std::make_unique<OutputFile>(path);
    } catch (const OutputError& e) {
        throw PngError(e.what()); // names the file and the reason
    }

    BufferedOutput out{file.get(), block.get(), 0, kOutputBlock};
    PngMessages messages;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &messages, OnPngError, OnPngWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    std::string failure; // the whole message
    if (png == nullptr || info == nullptr) {
        failure = Describe(path, "out of memory");
    } else if (!WriteRows(png, info, &out, rows, compression, row.data()) || !out.Flush()) {
        failure = file->errno_value() != 0 ? file->error() : Describe(path, std::string("cannot encode: ") + messages.error);
    }
    png_destroy_write_struct(&png, &info);
    if (failure.empty()) {
        try {
            file->Commit();
        } catch (const OutputError& e) {
            failure = e.what();
        }
    }
    if (!failure.empty()) {
        file.reset(); // removes a temporary file
        throw PngError(failure);
    }
}

} // namespace tessel

#endif // TESSEL_PNG_WITH_STB
