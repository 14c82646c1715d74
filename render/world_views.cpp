/*
 * Connects the host's effect worlds to the stages. ViewOfWorld describes a world's pixel memory.
 * BindHostTexture routes a texture's 8- and 16-bit sampling through the host's area-sample
 * callbacks. ClearScratch zeroes a scratch world, and StreamBytes with FinishStreamedBytes copy or
 * zero bytes with cache-bypassing stores. The static checks require the core pixel records to
 * match the host's byte for byte, because stages write host pixels through them. A HostTexture
 * holds the sampling parameter block that each sample fills in before calling the host, so a
 * binding must outlive every use of its texture.
 */
#include "render/world_views.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tessel {

// The stages write the host's pixels through the core pixel records: the layouts must be the same.
static_assert(std::is_standard_layout_v<Pixel8> && std::is_standard_layout_v<PF_Pixel8>);
static_assert(sizeof(Pixel8) == sizeof(PF_Pixel8) && alignof(Pixel8) == alignof(PF_Pixel8));
static_assert(offsetof(Pixel8, alpha) == offsetof(PF_Pixel8, alpha) && offsetof(Pixel8, red) == offsetof(PF_Pixel8, red) &&
              offsetof(Pixel8, green) == offsetof(PF_Pixel8, green) && offsetof(Pixel8, blue) == offsetof(PF_Pixel8, blue));
static_assert(std::is_standard_layout_v<Pixel16> && std::is_standard_layout_v<PF_Pixel16>);
static_assert(sizeof(Pixel16) == sizeof(PF_Pixel16) && alignof(Pixel16) == alignof(PF_Pixel16));
static_assert(offsetof(Pixel16, alpha) == offsetof(PF_Pixel16, alpha) &&
              offsetof(Pixel16, red) == offsetof(PF_Pixel16, red) &&
              offsetof(Pixel16, green) == offsetof(PF_Pixel16, green) &&
              offsetof(Pixel16, blue) == offsetof(PF_Pixel16, blue));
// The channel maxima must agree as well, or colours scaled by the core constants would overrun or
// fall short of the host's range.
static_assert(PF_MAX_CHAN8 == kMaxChannel8 && PF_MAX_CHAN16 == kMaxChannel16);

// ---- helpers --------------------------------------------------------------------------------------

namespace {

// One area sample through the host's callback `kSample` (area_sample or area_sample16). The sampled
// pixel starts as what `dst` holds, so a host that answers success without writing leaves it as it
// was; the host writes a record of its own type, copied channel by channel.
template <typename Pixel, typename HostPixel, auto kSample>
Err SampleHost(void* context, const SampleArea& area, Pixel* dst) {
    // The context is the HostTexture that BindHostTexture handed to the TextureSampler.
    auto* b = static_cast<HostTexture*>(context);
    const PF_InData& in = *b->in_data;
    // A host without utilities or without this callback gets an error back, and `dst` is left
    // untouched.
    if (in.utils == nullptr || in.utils->*kSample == nullptr) return PF_Err_INVALID_CALLBACK;
    // The one parameter block is reused: its radii and area are overwritten at each call, while
    // its src was set once at binding.
    b->samp.x_radius = area.x_radius_fx;
    b->samp.y_radius = area.y_radius_fx;
    b->samp.area = area.area_fx;
    HostPixel p{dst->alpha, dst->red, dst->green, dst->blue};
    // `dst` is written back even when the host reports an error; the error itself goes to the
    // caller.
    const PF_Err err = (in.utils->*kSample)(in.effect_ref, area.x_fx, area.y_fx, &b->samp, &p);
    *dst = Pixel{p.alpha, p.red, p.green, p.blue};
    return err;
}

template <typename Pixel> void ClearRows(PF_EffectWorld* world, const PF_Rect& area) {
    // An empty or inverted rectangle writes nothing.
    if (area.left >= area.right || area.top >= area.bottom) return;
    auto* base = static_cast<char*>(world->data);
    // Row index and byte offsets are widened to 64 bits before multiplying, so a large row stride
    // times a row index cannot overflow a 32-bit int.
    for (int32_t y = area.top; y < area.bottom; ++y)
        std::memset(base + y * int64_t{world->rowbytes} + area.left * int64_t{sizeof(Pixel)}, 0,
                    static_cast<size_t>(area.right - area.left) * sizeof(Pixel));
}

} // namespace

// ---- entry points ---------------------------------------------------------------------------------

ImageView ViewOfWorld(const PF_EffectWorld* world) {
    ImageView v;
    // A null world gives a default view.
    if (world == nullptr) return v;
    v.pixels = world->data;
    v.width_px = world->width;
    v.height_px = world->height;
    v.row_bytes = world->rowbytes;
    v.depth_bits = (world->world_flags & PF_WorldFlag_DEEP) != 0 ? 16 : 8;
    return v;
}

void BindHostTexture(const PF_InData& in_data, PF_EffectWorld* world, HostTexture* binding) {
    binding->in_data = &in_data;
    // The block is zeroed before src is set, so every field other than src and the per-sample
    // radii and area starts at zero.
    binding->samp = PF_SampPB{};
    binding->samp.src = world;
    binding->texture.image = ViewOfWorld(world);
    // The sampler carries the binding itself as its context, which is why the HostTexture must not
    // move while the texture is in use.
    binding->texture.sampler = TextureSampler{binding, SampleHost<Pixel8, PF_Pixel8, &PF_UtilCallbacks::area_sample>,
                                              SampleHost<Pixel16, PF_Pixel16, &PF_UtilCallbacks::area_sample16>};
}

void StreamBytes(uint8_t* dst, const uint8_t* src, size_t len) {
#if defined(__SSE2__)
    // The streamed stores go in aligned 16-byte lanes; the ends around them are written as usual.
    const size_t head = std::min(len, static_cast<size_t>((16 - (reinterpret_cast<uintptr_t>(dst) & 15)) & 15));
    // Example: with dst 5 bytes past a 16-byte boundary and len 100, head is (16 - 5) & 15 = 11,
    // body is 89 & ~15 = 80 and the tail is the remaining 9 bytes.
    const size_t body = (len - head) & ~size_t{15};
    uint8_t* d = dst + head;
    // Source loads are unaligned, because the head aligns only dst.
    if (src != nullptr) {
        std::memmove(dst, src, head);
        const uint8_t* s = src + head;
        for (size_t i = 0; i < body; i += 16)
            _mm_stream_si128(reinterpret_cast<__m128i*>(d + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)));
        // The tail shorter than 16 bytes is copied the ordinary way.
        std::memmove(d + body, s + body, len - head - body);
    } else {
        std::memset(dst, 0, head);
        const __m128i zero = _mm_setzero_si128();
        for (size_t i = 0; i < body; i += 16) _mm_stream_si128(reinterpret_cast<__m128i*>(d + i), zero);
        std::memset(d + body, 0, len - head - body);
    }
#else
    // Without SSE2, plain memmove and memset do the work, and FinishStreamedBytes does nothing.
    if (src != nullptr) std::memmove(dst, src, len);
    else std::memset(dst, 0, len);
#endif
}

void FinishStreamedBytes() {
#if defined(__SSE2__)
    // Streaming stores are weakly ordered; this fence makes them visible before any later store,
    // so it is called once after a series of StreamBytes calls.
    _mm_sfence();
#endif
}

void ClearScratch(const PF_InData& in_data, PF_EffectWorld* world, int32_t W, int32_t H, bool deep,
                  const ScratchBox* box) {
    if (world == nullptr || world->data == nullptr) return;
    // The cleared size is capped at the world's own width and height, so a larger W or H cannot
    // write past the world.
    const int32_t w = std::min(W, world->width), h = std::min(H, world->height);
    if (w <= 0 || h <= 0) return;
    PF_Rect area = {0, 0, w, h};
    if (box != nullptr) {
        // Box edges are clamped into 0..w and 0..h; a box wholly outside the world leaves an empty
        // rectangle, and nothing is cleared.
        area = PF_Rect{std::clamp(box->left, 0, w), std::clamp(box->top, 0, h), std::clamp(box->right, 0, w),
                       std::clamp(box->bottom, 0, h)};
        if (area.left >= area.right || area.top >= area.bottom) return;
    }
    // 16-bit worlds are always cleared directly, without the host's fill.
    if (deep) {
        ClearRows<PF_Pixel16>(world, area);
        return;
    }
    PF_Err err = PF_Err_INVALID_CALLBACK;
    if (in_data.utils != nullptr && in_data.utils->fill != nullptr) {
        // The 8-bit path tries the host's fill first; a missing callback leaves err non-zero, so
        // the rows are then cleared directly.
        err = in_data.utils->fill(in_data.effect_ref, nullptr, &area, world);
    }
    // The next composite accumulates onto this world: it must be zero even when the host's fill failed.
    if (err != PF_Err_NONE) ClearRows<PF_Pixel8>(world, area);
}

} // namespace tessel
