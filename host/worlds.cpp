// Worlds and the pixel utilities: new_world, dispose_world, copy, fill, pixel addresses, area sampling.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/host_state.h"
#include "host/platform.h"
#include "host/png_io.h"

namespace tessel::host {

// ---- World ------------------------------------------------------------------------------------

namespace {

constexpr int32_t kPaddingPixels = 3;
constexpr uint8_t kPaddingByte = 0xA5;
// Pixels of a world made without PF_NewWorldFlag_CLEAR_PIXELS hold this byte, as a real host's
// would hold whatever was in memory.
constexpr uint8_t kUnclearedByte = 0xC3;

int32_t PixelSize(bool deep) { return deep ? int32_t(sizeof(PF_Pixel16)) : int32_t(sizeof(PF_Pixel8)); }

// Pixel buffers of at least this size are frame-sized: whole pages of their own, pooled.
constexpr size_t kLargeBlock = kLargePixelBlockBytes;
constexpr size_t kLargePage = size_t{2} << 20;

// Released frame-sized regions kept for the next render, at most this many and this many bytes.
constexpr size_t kPooledRegions = 4;
constexpr size_t kPooledBytes = size_t{1} << 30;

size_t LargeBlockSize(size_t bytes) { return (bytes + kLargePage - 1) / kLargePage * kLargePage; }

// Frame-sized pixel buffers (scratch worlds, frames, converted layers) come and go with every render.
// They are mapped from the system in whole 2 MiB pages, outside the C library's heap, and a released
// one is kept whole in this pool, as a host keeps its frame buffers: the next render asking for about
// the same size gets it back with its pages already resident. Kept in the heap instead, freed frames
// were split up for other blocks and new ones taken from its top, so a process's resident memory grew
// with every few frames; and the large-page advice given to a frame stayed on heap ranges that later
// held blocks touched only in part, which then became resident 2 MiB at a time.
struct RegionPool {
    RegionPool() { pooled.reserve(kPooledRegions + 1); }
    std::mutex lock;
    std::vector<std::pair<void*, size_t>> pooled; // address and mapped size, oldest first
    std::unordered_map<void*, size_t> live;       // mapped size of every region in use
    size_t pooled_bytes = 0;
};

RegionPool& Regions() {
    static auto* pool = new RegionPool; // never destroyed: worlds may be released at exit
    return *pool;
}

// `*zeroed` tells whether the region was mapped afresh rather than taken from the pool.
void* TakeRegion(size_t bytes, bool* zeroed) {
    const size_t wanted = LargeBlockSize(bytes);
    RegionPool& pool = Regions();
    std::vector<std::pair<void*, size_t>> released;
    {
        std::lock_guard<std::mutex> guard(pool.lock);
        // The smallest pooled region that fits, wasting at most a quarter of it.
        size_t best = pool.pooled.size();
        for (size_t k = 0; k < pool.pooled.size(); ++k) {
            const size_t have = pool.pooled[k].second;
            const bool fits = have >= wanted && have - wanted <= have / 4;
            if (fits && (best == pool.pooled.size() || have < pool.pooled[best].second)) best = k;
        }
        if (best < pool.pooled.size()) {
            const auto [region, size] = pool.pooled[best];
            pool.live.emplace(region, size);
            pool.pooled.erase(pool.pooled.begin() + std::ptrdiff_t(best));
            pool.pooled_bytes -= size;
            return region;
        }
        // Nothing fits: the regions smaller than this one are given back before a new one is mapped
        // (a figure that grows from frame to frame will not ask for them again).
        for (auto it = pool.pooled.begin(); it != pool.pooled.end();) {
            if (it->second < wanted) {
                pool.pooled_bytes -= it->second;
                released.push_back(*it);
                it = pool.pooled.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const auto& [memory, mapped] : released) UnmapPages(memory, mapped);
    void* region = MapPages(wanted);
    if (region == nullptr) return nullptr;
    *zeroed = true;
    try {
        std::lock_guard<std::mutex> guard(pool.lock);
        pool.live.emplace(region, wanted);
    } catch (...) {
        UnmapPages(region, wanted);
        throw;
    }
    return region;
}

void GiveRegion(void* region) {
    RegionPool& pool = Regions();
    std::vector<std::pair<void*, size_t>> released;
    {
        std::lock_guard<std::mutex> guard(pool.lock);
        const auto it = pool.live.find(region);
        if (it == pool.live.end()) return;
        pool.pooled.emplace_back(region, it->second); // within the capacity reserved: cannot throw
        pool.pooled_bytes += it->second;
        pool.live.erase(it);
        while (!pool.pooled.empty() && (pool.pooled.size() > kPooledRegions || pool.pooled_bytes > kPooledBytes)) {
            pool.pooled_bytes -= pool.pooled.front().second;
            released.push_back(pool.pooled.front());
            pool.pooled.erase(pool.pooled.begin());
        }
    }
    for (const auto& [memory, mapped] : released) UnmapPages(memory, mapped);
}

constexpr bool kPoolRegions = kPoolLargeMemory;

// Whether the calling thread's last AllocatePixels mapped its region fresh from the system: pages that
// read as zero and were never touched.
thread_local bool t_last_allocation_zeroed = false;

} // namespace

void* AllocatePixels(size_t bytes) {
    t_last_allocation_zeroed = false;
    void* memory = kPoolRegions && bytes >= kLargeBlock ? TakeRegion(bytes, &t_last_allocation_zeroed)
                                                        : AllocateAligned(16, (bytes + 15) / 16 * 16);
    if (memory == nullptr && bytes > 0) throw std::bad_alloc();
    return memory;
}

void FreePixels(void* memory, size_t bytes) {
    if (memory == nullptr) return;
    if (kPoolRegions && bytes >= kLargeBlock)
        GiveRegion(memory);
    else
        FreeAligned(memory);
}

World::World(int32_t width, int32_t height, bool deep) { Reset(width, height, deep); }

void World::Reset(int32_t width, int32_t height, bool deep) { Shape(width, height, deep, true); }

void World::Shape(int32_t width, int32_t height, bool deep, bool clear) {
    if (width < 0 || height < 0) throw HostError("a world cannot have a negative size");
    const int64_t pixel = PixelSize(deep);
    const int64_t rowbytes = (int64_t{width} + kPaddingPixels) * pixel;
    if (rowbytes > INT32_MAX) throw HostError("a world of width " + std::to_string(width) + " is too wide");
    // Within the capacity the storage stays where it is: its pages are already the process's. Beyond
    // it the old storage goes first, so that two frames are never held at once.
    const size_t bytes = static_cast<size_t>(rowbytes * height);
    bool zeroed = false;
    if (storage.capacity() < bytes) {
        decltype(storage)().swap(storage);
        storage.reserve(bytes); // the one allocation of an empty vector
        zeroed = t_last_allocation_zeroed;
    }
    // Pages fresh from the system read as zero already: clearing them would only fault them in (on a
    // virtual machine the dearest part of a first render) and write them twice. resize() leaves the
    // bytes as they are (PixelAllocator).
    if (clear && !zeroed) {
        storage.assign(bytes, 0);
    } else {
        storage.resize(bytes);
    }
    padding_filled = !zeroed;
    if (padding_filled) {
        for (int32_t y = 0; y < height; ++y)
            std::memset(storage.data() + y * rowbytes + width * pixel, kPaddingByte, size_t(kPaddingPixels * pixel));
    }
    pf = PF_EffectWorld{};
    pf.world_flags = PF_WorldFlag_WRITEABLE | (deep ? PF_WorldFlag_DEEP : 0);
    pf.data = storage.empty() ? nullptr : storage.data();
    pf.rowbytes = static_cast<int32_t>(rowbytes);
    pf.width = width;
    pf.height = height;
    pf.extent_hint = {0, 0, width, height};
    pf.pix_aspect_num = pf.pix_aspect_den = 1;
}

World::World(const World& other) : pf(other.pf), storage(other.storage), padding_filled(other.padding_filled) {
    pf.data = storage.empty() ? nullptr : storage.data();
}

World& World::operator=(const World& other) {
    if (this != &other) {
        pf = other.pf;
        storage = other.storage;
        padding_filled = other.padding_filled;
        pf.data = storage.empty() ? nullptr : storage.data();
    }
    return *this;
}

World::World(World&& other) noexcept
    : pf(other.pf), storage(std::move(other.storage)), padding_filled(other.padding_filled) {
    pf.data = storage.empty() ? nullptr : storage.data();
    other.pf = PF_EffectWorld{};
}

World& World::operator=(World&& other) noexcept {
    if (this != &other) {
        pf = other.pf;
        storage = std::move(other.storage);
        padding_filled = other.padding_filled;
        pf.data = storage.empty() ? nullptr : storage.data();
        other.pf = PF_EffectWorld{};
    }
    return *this;
}

namespace {
void CheckAt(const World& w, int32_t x, int32_t y, bool deep) {
    if (x < 0 || y < 0 || x >= w.width() || y >= w.height())
        throw HostError("pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is outside a world of " +
                        std::to_string(w.width()) + " x " + std::to_string(w.height()));
    if (w.deep() != deep) throw HostError(deep ? "16-bit access to an 8-bit world" : "8-bit access to a 16-bit world");
}
} // namespace

PF_Pixel8 World::Get8(int32_t x, int32_t y) const {
    CheckAt(*this, x, y, false);
    PF_Pixel8 p;
    std::memcpy(&p, storage.data() + int64_t{y} * pf.rowbytes + int64_t{x} * 4, sizeof p);
    return p;
}

void World::Set8(int32_t x, int32_t y, PF_Pixel8 p) {
    CheckAt(*this, x, y, false);
    std::memcpy(storage.data() + int64_t{y} * pf.rowbytes + int64_t{x} * 4, &p, sizeof p);
}

PF_Pixel16 World::Get16(int32_t x, int32_t y) const {
    CheckAt(*this, x, y, true);
    PF_Pixel16 p;
    std::memcpy(&p, storage.data() + int64_t{y} * pf.rowbytes + int64_t{x} * 8, sizeof p);
    return p;
}

void World::Set16(int32_t x, int32_t y, PF_Pixel16 p) {
    CheckAt(*this, x, y, true);
    std::memcpy(storage.data() + int64_t{y} * pf.rowbytes + int64_t{x} * 8, &p, sizeof p);
}

namespace {
// The first row pixel by pixel, the others copied from it.
template <typename Pixel>
void FillRows(World& w, Pixel p) {
    if (w.width() <= 0 || w.height() <= 0) return;
    if (w.deep() != (sizeof p == sizeof(PF_Pixel16)))
        throw HostError(w.deep() ? "8-bit access to a 16-bit world" : "16-bit access to an 8-bit world");
    auto* first = static_cast<uint8_t*>(w.pf.data);
    for (int32_t x = 0; x < w.width(); ++x) std::memcpy(first + int64_t{x} * int64_t(sizeof p), &p, sizeof p);
    const size_t row_len = size_t(w.width()) * sizeof p;
    for (int32_t y = 1; y < w.height(); ++y) std::memcpy(first + int64_t{y} * w.pf.rowbytes, first, row_len);
}
} // namespace

void World::Fill8(PF_Pixel8 p) { FillRows(*this, p); }

void World::Fill16(PF_Pixel16 p) { FillRows(*this, p); }

World World::ConvertedTo(bool to_deep) const {
    if (to_deep == deep()) return *this;
    World w(width(), height(), to_deep);
    for (int32_t y = 0; y < height(); ++y) {
        for (int32_t x = 0; x < width(); ++x) {
            if (to_deep) {
                PF_Pixel8 p = Get8(x, y);
                w.Set16(x, y, {Widen8To16(p.alpha), Widen8To16(p.red), Widen8To16(p.green), Widen8To16(p.blue)});
            } else {
                PF_Pixel16 p = Get16(x, y);
                w.Set8(x, y, {Narrow16To8(p.alpha), Narrow16To8(p.red), Narrow16To8(p.green), Narrow16To8(p.blue)});
            }
        }
    }
    return w;
}

bool World::PaddingIntact() const {
    const int64_t pixel = PixelSize(deep());
    for (int32_t y = 0; y < height(); ++y) {
        const uint8_t* pad = storage.data() + int64_t{y} * pf.rowbytes + width() * pixel;
        for (int64_t k = 0; k < kPaddingPixels * pixel; ++k)
            if (pad[k] != (padding_filled ? kPaddingByte : 0)) return false;
    }
    return true;
}

// ---- utility callbacks --------------------------------------------------------------------------

namespace {

bool HasPixels(const PF_EffectWorld* w) { return w && w->data && w->width > 0 && w->height > 0; }
bool IsDeep(const PF_EffectWorld* w) { return (w->world_flags & PF_WorldFlag_DEEP) != 0; }

PF_Err NewWorld(PF_ProgPtr ref, int32_t width, int32_t height, int32_t flags, PF_EffectWorld* world) {
    Host::State* s = StateOf(ref);
    if (!s) return PF_Err_BAD_CALLBACK_PARAM;
    if (!world || width < 1 || height < 1) return PF_Err_BAD_CALLBACK_PARAM;
    const bool deep = (flags & PF_NewWorldFlag_DEEP_PIXELS) != 0;
    const int64_t bytes = (int64_t{width} + kPaddingPixels) * PixelSize(deep) * height;
    if (!s->AllowAllocation(static_cast<uint64_t>(bytes))) return PF_Err_OUT_OF_MEMORY;
    const bool clear = (flags & PF_NewWorldFlag_CLEAR_PIXELS) != 0;
    World* w = nullptr;
    try {
        w = new World;
        // Without clearing the pixels hold whatever the memory held: the pattern below when fresh
        // memory is marked, else the last user's bytes (or the system's zeros), as on a production host.
        w->Shape(width, height, deep, clear);
    } catch (...) {
        delete w;
        return PF_Err_OUT_OF_MEMORY;
    }
    if (!clear && s->mark_fresh_memory) {
        for (int32_t y = 0; y < height; ++y)
            std::memset(w->storage.data() + int64_t{y} * w->pf.rowbytes, kUnclearedByte,
                        size_t(int64_t{width} * PixelSize(deep)));
    }
    w->pf.platform_ref = w;
    s->worlds.insert(w);
    s->live_bytes += bytes;
    *world = w->pf;
    return PF_Err_NONE;
}

PF_Err DisposeWorld(PF_ProgPtr ref, PF_EffectWorld* world) {
    Host::State* s = StateOf(ref);
    if (!s || !world) return PF_Err_BAD_CALLBACK_PARAM;
    auto* w = static_cast<World*>(world->platform_ref);
    if (s->worlds.count(w) == 0) {
        ++s->bad_handle_calls;
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    s->live_bytes -= static_cast<int64_t>(w->storage.size());
    s->worlds.erase(w);
    delete w;
    *world = PF_EffectWorld{};
    return PF_Err_NONE;
}

PF_Err Copy(PF_ProgPtr, PF_EffectWorld* src, PF_EffectWorld* dst, PF_Rect* src_r, PF_Rect* dst_r) {
    if (!HasPixels(src) || !HasPixels(dst) || IsDeep(src) != IsDeep(dst)) return PF_Err_BAD_CALLBACK_PARAM;
    const int64_t pixel = PixelSize(IsDeep(src));
    PF_Rect sr = src_r ? *src_r : PF_Rect{0, 0, src->width, src->height};
    PF_Rect dr = dst_r ? *dst_r : PF_Rect{0, 0, dst->width, dst->height};
    const int64_t w = int64_t{sr.right} - sr.left, h = int64_t{sr.bottom} - sr.top;
    if (w != int64_t{dr.right} - dr.left || h != int64_t{dr.bottom} - dr.top || w < 0 || h < 0)
        return PF_Err_BAD_CALLBACK_PARAM;
    auto inside = [](const PF_Rect& r, const PF_EffectWorld* world) {
        return r.left >= 0 && r.top >= 0 && r.right <= world->width && r.bottom <= world->height;
    };
    if (!inside(sr, src) || !inside(dr, dst)) return PF_Err_BAD_CALLBACK_PARAM;
    for (int64_t y = 0; y < h; ++y) {
        const auto* from = static_cast<const uint8_t*>(src->data) + (sr.top + y) * src->rowbytes + sr.left * pixel;
        auto* to = static_cast<uint8_t*>(dst->data) + (dr.top + y) * dst->rowbytes + dr.left * pixel;
        std::memmove(to, from, size_t(w * pixel));
    }
    return PF_Err_NONE;
}

PF_Err Fill(PF_ProgPtr, const PF_Pixel* color, const PF_Rect* rect, PF_EffectWorld* world) {
    if (!HasPixels(world)) return PF_Err_BAD_CALLBACK_PARAM;
    const PF_Pixel c = color ? *color : PF_Pixel{0, 0, 0, 0};
    PF_Rect r = rect ? *rect : PF_Rect{0, 0, world->width, world->height};
    r.left = std::max(r.left, 0);
    r.top = std::max(r.top, 0);
    r.right = std::min(r.right, world->width);
    r.bottom = std::min(r.bottom, world->height);
    const bool deep = IsDeep(world);
    const PF_Pixel16 c16{Widen8To16(c.alpha), Widen8To16(c.red), Widen8To16(c.green), Widen8To16(c.blue)};
    for (int64_t y = r.top; y < r.bottom; ++y) {
        auto* row = static_cast<uint8_t*>(world->data) + y * world->rowbytes;
        for (int64_t x = r.left; x < r.right; ++x) {
            if (deep)
                std::memcpy(row + x * 8, &c16, sizeof c16);
            else
                std::memcpy(row + x * 4, &c, sizeof c);
        }
    }
    return PF_Err_NONE;
}

PF_Err PixelData8(PF_EffectWorld* world, void*, PF_Pixel8** out) {
    if (!out) return PF_Err_BAD_CALLBACK_PARAM;
    *out = nullptr;
    if (!world || IsDeep(world)) return PF_Err_BAD_CALLBACK_PARAM;
    *out = static_cast<PF_Pixel8*>(world->data);
    return PF_Err_NONE;
}

PF_Err PixelData16(PF_EffectWorld* world, void*, PF_Pixel16** out) {
    if (!out) return PF_Err_BAD_CALLBACK_PARAM;
    *out = nullptr;
    if (!world || !IsDeep(world)) return PF_Err_BAD_CALLBACK_PARAM;
    *out = static_cast<PF_Pixel16*>(world->data);
    return PF_Err_NONE;
}

// The four channels of a pixel, alpha first, at either depth.
struct Channels {
    int64_t a, r, g, b;
};

Channels ReadPixel(const PF_EffectWorld* w, int64_t x, int64_t y) {
    const auto* row = static_cast<const uint8_t*>(w->data) + y * w->rowbytes;
    if (IsDeep(w)) {
        PF_Pixel16 p;
        std::memcpy(&p, row + x * 8, sizeof p);
        return {p.alpha, p.red, p.green, p.blue};
    }
    PF_Pixel8 p;
    std::memcpy(&p, row + x * 4, sizeof p);
    return {p.alpha, p.red, p.green, p.blue};
}

int64_t RoundedDiv(int64_t num, int64_t den) { return (num + den / 2) / den; }

// The averaging rule documented in host.h.
PF_Err Sample(PF_Fixed x, PF_Fixed y, const PF_SampPB* params, bool deep, Channels* result) {
    if (!params || !HasPixels(params->src) || IsDeep(params->src) != deep) return PF_Err_BAD_CALLBACK_PARAM;
    const PF_EffectWorld* src = params->src;
    const double cx = x / 65536.0, cy = y / 65536.0;
    const double rx = std::max(params->x_radius / 65536.0, 0.5), ry = std::max(params->y_radius / 65536.0, 0.5);
    auto first = [](double c, double r) { return std::ceil(c - r - 0.5); };
    auto last = [](double c, double r) { return std::ceil(c + r - 0.5) - 1.0; };
    const double x0 = std::max(first(cx, rx), 0.0), x1 = std::min(last(cx, rx), double(src->width - 1));
    const double y0 = std::max(first(cy, ry), 0.0), y1 = std::min(last(cy, ry), double(src->height - 1));

    Channels sum{0, 0, 0, 0};
    int64_t count = 0;
    if (x0 > x1 || y0 > y1) {
        const double nx = std::clamp(cx, 0.0, double(src->width - 1)), ny = std::clamp(cy, 0.0, double(src->height - 1));
        const Channels p = ReadPixel(src, int64_t(nx), int64_t(ny));
        sum = {p.a, p.r * p.a, p.g * p.a, p.b * p.a};
        count = 1;
    } else {
        for (int64_t j = int64_t(y0); j <= int64_t(y1); ++j) {
            for (int64_t i = int64_t(x0); i <= int64_t(x1); ++i) {
                const Channels p = ReadPixel(src, i, j);
                sum.a += p.a;
                sum.r += p.r * p.a;
                sum.g += p.g * p.a;
                sum.b += p.b * p.a;
                ++count;
            }
        }
    }
    result->a = RoundedDiv(sum.a, count);
    if (sum.a > 0) {
        result->r = RoundedDiv(sum.r, sum.a);
        result->g = RoundedDiv(sum.g, sum.a);
        result->b = RoundedDiv(sum.b, sum.a);
    } else {
        result->r = result->g = result->b = 0;
    }
    return PF_Err_NONE;
}

PF_Err AreaSample(PF_ProgPtr, PF_Fixed x, PF_Fixed y, const PF_SampPB* params, PF_Pixel* dst) {
    if (!dst) return PF_Err_BAD_CALLBACK_PARAM;
    Channels c;
    if (PF_Err err = Sample(x, y, params, false, &c)) return err;
    *dst = {uint8_t(c.a), uint8_t(c.r), uint8_t(c.g), uint8_t(c.b)};
    return PF_Err_NONE;
}

PF_Err AreaSample16(PF_ProgPtr, PF_Fixed x, PF_Fixed y, const PF_SampPB* params, PF_Pixel16* dst) {
    if (!dst) return PF_Err_BAD_CALLBACK_PARAM;
    Channels c;
    if (PF_Err err = Sample(x, y, params, true, &c)) return err;
    *dst = {uint16_t(c.a), uint16_t(c.r), uint16_t(c.g), uint16_t(c.b)};
    return PF_Err_NONE;
}

char* AnsiStrcpy(char* dst, const char* src) {
    if (!dst || !src) return dst;
    return std::strcpy(dst, src);
}

} // namespace

void InstallWorldCallbacks(PF_UtilCallbacks& utils) {
    utils.ansi.strcpy = AnsiStrcpy;
    utils.new_world = NewWorld;
    utils.dispose_world = DisposeWorld;
    utils.copy = Copy;
    utils.fill = Fill;
    utils.get_pixel_data8 = PixelData8;
    utils.get_pixel_data16 = PixelData16;
    utils.area_sample = AreaSample;
    utils.area_sample16 = AreaSample16;
}

void ReleaseAllWorlds(Host::State& s) {
    for (World* w : s.worlds) delete w;
    s.worlds.clear();
}

} // namespace tessel::host
