// PNG through the stb libraries: stb_image decodes (every colour type, bit depth and interlacing),
// stb_image_write's deflate compresses the rows of the encoder. Where libpng is not available, the
// host's ReadPng and WritePng are built on it (TESSEL_PNG_WITH_STB), with the file handling of the
// platform.
#include "host/png_codec_stb.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#ifdef TESSEL_PNG_WITH_STB
#include <cerrno>

#include "host/output_file.h"
#endif

namespace tessel {
namespace {

std::string Describe(const std::string& path, const std::string& what) {
    return "PNG file '" + path + "': " + what;
}

constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// ---- chunks -----------------------------------------------------------------------------------------

uint32_t Crc32(const unsigned char* data, size_t size, uint32_t crc = 0) {
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void PutU32(std::vector<unsigned char>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(v >> shift));
}

void PutChunk(std::vector<unsigned char>& out, const char (&type)[5], const unsigned char* data, size_t size) {
    PutU32(out, static_cast<uint32_t>(size));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    if (size > 0) out.insert(out.end(), data, data + size);
    PutU32(out, Crc32(out.data() + start, size + 4));
}

// ---- row filters -------------------------------------------------------------------------------------

constexpr unsigned char kFilterSub = 1;
constexpr unsigned char kFilterCount = 5; // none, Sub, Up, Average, Paeth
// How many earlier matches stb's deflate tries per position (its "quality"; 5 is its least). The fast
// setting pairs with the Sub filter as libpng's zlib level 1 does in png_io.cpp; the small one searches
// far longer.
constexpr int kFastSearch = 5;
constexpr int kSmallSearch = 64;

unsigned char Paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = p > a ? p - a : a - p, pb = p > b ? p - b : b - p, pc = p > c ? p - c : c - p;
    if (pa <= pb && pa <= pc) return static_cast<unsigned char>(a);
    return static_cast<unsigned char>(pb <= pc ? b : c);
}

// One row filtered with `filter` against the row above (zeros above the first).
void FilterRow(unsigned char filter, const unsigned char* row, const unsigned char* above, size_t size, size_t bpp,
               unsigned char* out) {
    for (size_t i = 0; i < size; ++i) {
        const int a = i >= bpp ? row[i - bpp] : 0, b = above[i], c = i >= bpp ? above[i - bpp] : 0;
        int predicted = 0;
        switch (filter) {
        case 1: predicted = a; break;
        case 2: predicted = b; break;
        case 3: predicted = (a + b) / 2; break;
        case 4: predicted = Paeth(a, b, c); break;
        default: break;
        }
        out[i] = static_cast<unsigned char>(row[i] - predicted);
    }
}

} // namespace

namespace stb_png {

PngImage Decode(const std::string& name, const unsigned char* bytes, size_t size) {
    if (size < sizeof kSignature || std::memcmp(bytes, kSignature, sizeof kSignature) != 0) {
        throw PngError(Describe(name, "not a PNG file (bad signature)"));
    }
    if (size > size_t{INT_MAX}) throw PngError(Describe(name, "file too large to decode"));
    const int length = static_cast<int>(size);
    int width = 0, height = 0, channels = 0;
    // The header's claim is checked before stb_image takes memory for it, as ReadPng does: width and
    // height are the first fields of the IHDR chunk, which comes first.
    if (size >= 24 && std::memcmp(bytes + 12, "IHDR", 4) == 0) {
        const auto u32 = [&](size_t at) {
            return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 | uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
        };
        const uint32_t claimed_width = u32(16), claimed_height = u32(20);
        if (claimed_width == 0 || claimed_height == 0 || claimed_width > 0x7fffffffu || claimed_height > 0x7fffffffu) {
            throw PngError(Describe(name, "malformed: image has no pixels"));
        }
        if (uint64_t{claimed_width} * claimed_height > uint64_t{kLargestPngPixels}) {
            throw PngError(Describe(name, std::to_string(claimed_width) + " x " + std::to_string(claimed_height) +
                                              " pixels is larger than the " + std::to_string(kLargestPngPixels) +
                                              " pixels a picture may have"));
        }
    }
    const bool deep = stbi_is_16_bit_from_memory(bytes, length) != 0;
    void* pixels = deep ? static_cast<void*>(stbi_load_16_from_memory(bytes, length, &width, &height, &channels, 4))
                        : static_cast<void*>(stbi_load_from_memory(bytes, length, &width, &height, &channels, 4));
    if (!pixels) {
        const char* why = stbi_failure_reason();
        throw PngError(Describe(name, std::string("malformed: ") + (why ? why : "cannot decode")));
    }
    PngImage image;
    image.width = width;
    image.height = height;
    image.bit_depth = deep ? 16 : 8;
    const size_t count = size_t(width) * size_t(height) * 4;
    image.rgba.resize(count);
    if (deep) {
        std::memcpy(image.rgba.data(), pixels, count * sizeof(uint16_t));
    } else {
        const auto* p8 = static_cast<const unsigned char*>(pixels);
        for (size_t i = 0; i < count; ++i) image.rgba[i] = p8[i];
    }
    stbi_image_free(pixels);
    return image;
}

std::vector<unsigned char> Encode(const std::string& name, const PngImage& image, PngCompression compression) {
    CheckWritable(name, image);
    return Encode(name, RowsOf(image), compression);
}

std::vector<unsigned char> Encode(const std::string& name, const PngRows& image, PngCompression compression) {
    CheckWritable(name, image);
    // Each row as PNG stores it (16-bit samples big-endian), then filtered, its filter type in front.
    const size_t channel_bytes = image.bit_depth == 16 ? 2 : 1;
    const size_t pixel_bytes = 4 * channel_bytes;
    const size_t raw_bytes = size_t(image.width) * pixel_bytes;
    const size_t row_bytes = raw_bytes + 1;
    if (row_bytes * size_t(image.height) > size_t{INT_MAX}) throw PngError(Describe(name, "image too large to encode"));
    std::vector<unsigned char> rows(row_bytes * size_t(image.height));
    std::vector<unsigned char> previous(raw_bytes, 0), current(raw_bytes), trial(raw_bytes), best(raw_bytes);
    for (int32_t y = 0; y < image.height; ++y) {
        image.fill(y, current.data());
        unsigned char* out = rows.data() + size_t(y) * row_bytes;
        if (compression == PngCompression::kFast) {
            out[0] = kFilterSub;
            FilterRow(kFilterSub, current.data(), previous.data(), raw_bytes, pixel_bytes, out + 1);
        } else {
            // The filter whose bytes, read as signed, have the smallest sum of magnitudes (libpng's
            // adaptive choice).
            uint64_t best_cost = UINT64_MAX;
            for (unsigned char filter = 0; filter < kFilterCount; ++filter) {
                FilterRow(filter, current.data(), previous.data(), raw_bytes, pixel_bytes, trial.data());
                uint64_t cost = 0;
                for (unsigned char b : trial) cost += b < 128 ? b : 256u - b;
                if (cost < best_cost) {
                    best_cost = cost;
                    out[0] = filter;
                    best.swap(trial);
                }
            }
            std::memcpy(out + 1, best.data(), raw_bytes);
        }
        previous.swap(current);
    }
    int compressed_size = 0;
    unsigned char* compressed = stbi_zlib_compress(rows.data(), static_cast<int>(rows.size()), &compressed_size,
                                                    compression == PngCompression::kFast ? kFastSearch : kSmallSearch);
    if (!compressed) throw PngError(Describe(name, "out of memory"));

    std::vector<unsigned char> out(kSignature, kSignature + sizeof kSignature);
    unsigned char header[13];
    for (int k = 0; k < 4; ++k) {
        header[k] = static_cast<unsigned char>(uint32_t(image.width) >> (24 - 8 * k));
        header[4 + k] = static_cast<unsigned char>(uint32_t(image.height) >> (24 - 8 * k));
    }
    header[8] = static_cast<unsigned char>(image.bit_depth);
    header[9] = 6; // RGBA
    header[10] = header[11] = header[12] = 0; // deflate, the five per-row filters, no interlace
    PutChunk(out, "IHDR", header, sizeof header);
    PutChunk(out, "IDAT", compressed, size_t(compressed_size));
    STBIW_FREE(compressed);
    PutChunk(out, "IEND", nullptr, 0);
    return out;
}

} // namespace stb_png

#ifdef TESSEL_PNG_WITH_STB
// ---- files ------------------------------------------------------------------------------------------

PngImage ReadPng(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) throw PngError(Describe(path, std::string("cannot open: ") + std::strerror(errno)));
    std::vector<unsigned char> bytes;
    unsigned char buffer[65536];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) throw PngError(Describe(path, "cannot read"));
    return stb_png::Decode(path, bytes.data(), bytes.size());
}

// The bytes are made in memory, then written as host/output_file.h says.
namespace {
void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    try {
        OutputFile file(path);
        if (!file.Write(bytes.data(), bytes.size())) throw PngError(file.error());
        file.Commit();
    } catch (const OutputError& e) {
        throw PngError(e.what()); // names the file and the reason
    }
}
} // namespace

void WritePng(const std::string& path, const PngImage& image, PngCompression compression) {
    WriteBytes(path, stb_png::Encode(path, image, compression));
}

void WritePng(const std::string& path, const PngRows& rows, PngCompression compression) {
    WriteBytes(path, stb_png::Encode(path, rows, compression));
}
#endif // TESSEL_PNG_WITH_STB

} // namespace tessel
