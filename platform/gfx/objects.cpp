// The device's objects and their lifetimes: reference counts, resources, surfaces with
// their locks and content versions (which tell the rasterizer when a texture changed),
// and textures with their levels.

#include "platform/gfx/device.h"
#include "platform/gfx/format.h"
#include "platform/gfx/internal.h"
#include "platform/gfx/raster.h"

#include <algorithm>
#include <atomic>

namespace platform::gfx {

// --- reference counting -----------------------------------------------------------------

Object::Object()
{
    // Every constructed object reports to detail::object_created and its destructor to
    // object_destroyed, so the two calls pair.
    detail::object_created();
}

Object::~Object()
{
    detail::object_destroyed();
}

uint32_t Object::add_ref()
{
    return ++refs_;
}

// Drops a caller reference; at zero it runs on_caller_released and then deletes the object if no
// internal holds remain. The value returned is the remaining caller count, 0 once it has reached
// zero.
uint32_t Object::release()
{
    if (refs_ == 0)
        return 0; // over-release; the layer's own holds keep the object valid
    if (--refs_ > 0)
        return refs_;
    // Held across the hook so that work done there cannot destroy the object under it.
    ++holds_;
    on_caller_released();
    --holds_;
    // The object may be gone after this call, so nothing below touches members.
    destroy_if_unused();
    return 0;
}

// Internal holds are counted apart from caller references: a held object outlives its last
// release, and only when both counts are zero does destroy_if_unused delete it.
void Object::hold()
{
    ++holds_;
}

// Extra unholds are ignored; the call may delete the object, so the caller must not use it
// afterwards.
void Object::unhold()
{
    if (holds_ > 0)
        --holds_;
    destroy_if_unused();
}

// Needs a heap-allocated object, since it ends with delete this.
void Object::destroy_if_unused()
{
    if (refs_ == 0 && holds_ == 0)
        delete this;
}

// Each resource holds its device, so the device is not deleted while any resource exists, and
// lists itself in the device's resources_.
Resource::Resource(Device* device, Pool pool, uint32_t usage) : device_(device), pool_(pool), usage_(usage)
{
    device_->hold();
    device_->resources_.push_back(this);
}

Resource::~Resource()
{
    // Unlisted before the hold is dropped, because unhold may delete the device and its list with
    // it.
    std::erase(device_->resources_, this);
    device_->unhold();
}

// --- surfaces ---------------------------------------------------------------------------

Surface::Surface(Device* device, Pool pool, uint32_t usage, Format format, uint32_t width, uint32_t height,
                 uint32_t multisample_type, bool lockable, BaseTexture* container)
    : Resource(device, pool, usage), format_(format), width_(width), height_(height), pitch_(0),
      multisample_type_(multisample_type),
      samples_(multisample_type == multisample::samples_2 || multisample_type == multisample::samples_4
                   ? multisample_type
                   : 1),
      lockable_(lockable), container_(container)
{
    // Depth surfaces keep one float per sample, cleared to 1.0, and one stencil entry per pixel
    // rather than per sample; they get no pixel bytes and cannot be locked.
    const size_t pixels = static_cast<size_t>(width) * height;
    if (is_depth_format(format)) {
        depth_.assign(pixels * samples_, 1.0f);
        if (has_stencil(format))
            stencil_.assign(pixels, 0);
        lockable_ = false;
    } else {
        // Rows start on 4-byte boundaries, as display memory does; callers must honour
        // the pitch.
        pitch_ = (width * samples_ * bytes_per_pixel(format) + 3u) & ~3u;
        // Example: 5 pixels of r5g6b5 at one sample take 10 bytes, rounded up to a 12-byte pitch;
        // the buffer holds pitch times height bytes, all zero.
        pixels_.assign(static_cast<size_t>(pitch_) * height, 0);
    }
    // Gives the new surface its first version and clears anything raster held for these addresses.
    changing();
}

SurfaceDesc Surface::desc() const
{
    SurfaceDesc result;
    result.format = format_;
    result.type = ResourceType::surface;
    result.usage = usage();
    result.pool = pool();
    result.multisample_type = multisample_type_;
    result.width = width_;
    result.height = height_;
    return result;
}

// Both planes are passed by byte size; depth_ counts floats, hence the sizeof.
void Surface::settle() const
{
    raster::settle(pixels_.data(), pixels_.size());
    raster::settle(depth_.data(), depth_.size() * sizeof(float));
}

namespace {

// Contents versions, unique across surfaces: a surface made where another was freed
// never passes for it.
uint64_t next_content_version()
{
    static std::atomic<uint64_t> last{0};
    // Relaxed ordering is enough because only uniqueness matters; adding 1 makes the first version
    // 1, so 0 is not handed out until the counter wraps.
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

} // namespace

// Called before contents change other than by drawing: at construction, destruction and lock. It
// drops raster's data for both planes, then takes a new version.
void Surface::changing()
{
    raster::forget(pixels_.data(), pixels_.size());
    raster::forget(depth_.data(), depth_.size() * sizeof(float));
    version_ = next_content_version();
}

// Drawing takes a new version but leaves raster's data in place.
void Surface::note_drawn()
{
    version_ = next_content_version();
}

Surface::~Surface()
{
    // Raster forgets these buffers before the vectors free them.
    changing();
}

// flags are ignored. Fails on a null output, an unlockable surface (every depth surface) or a
// second lock before unlock. rect must be non-empty and inside the surface, and null means the
// whole surface.
Result Surface::lock_rect(LockedRect* locked, const Rect* rect, uint32_t)
{
    if (locked == nullptr || !lockable_ || locked_)
        return error::invalid_call;
    Rect area{0, 0, static_cast<int32_t>(width_), static_cast<int32_t>(height_)};
    if (rect != nullptr) {
        if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right || rect->top >= rect->bottom
            || rect->right > area.right || rect->bottom > area.bottom)
            return error::invalid_call;
        area = *rect;
    }
    // A scripted failure returns before any state changes, so the surface stays unlocked.
    if (const Result result = detail::scripted(Call::lock); failed(result))
        return result;
    changing();
    locked->pitch = static_cast<int32_t>(pitch_);
    // bits points at the rect's top-left pixel: with a 12-byte pitch and r5g6b5, left 2 and top 1
    // give offset 12 + 4 = 16.
    locked->bits = pixels_.data() + static_cast<size_t>(area.top) * pitch_
        + static_cast<size_t>(area.left) * bytes_per_pixel(format_);
    locked_ = true;
    return ok;
}

// Only one lock can be open, so a flag is enough here and no count is kept.
Result Surface::unlock_rect()
{
    if (!locked_)
        return error::invalid_call;
    locked_ = false;
    // Writes through the lock may come until here.
    version_ = next_content_version();
    return ok;
}

// A texture level has no count of its own. References go to the container, so holding a level
// keeps the whole texture alive, and the texture deletes its levels itself.
uint32_t Surface::add_ref()
{
    return container_ ? container_->add_ref() : Resource::add_ref();
}

uint32_t Surface::release()
{
    return container_ ? container_->release() : Resource::release();
}

// --- textures ---------------------------------------------------------------------------

BaseTexture::BaseTexture(Device* device, Pool pool, uint32_t usage, Format format, uint32_t levels)
    : Resource(device, pool, usage), format_(format), level_count_(levels)
{
}

// Levels are deleted directly, not released, since their references were counted on this texture.
BaseTexture::~BaseTexture()
{
    for (Surface* surface : surfaces_)
        delete surface;
}

// Levels are stored face by face, each face holding level_count_ surfaces. Sides halve per level
// but never fall below 1, so 8×2 with 4 levels gives 8×2, 4×1, 2×1, 1×1.
void BaseTexture::add_levels(uint32_t width, uint32_t height, uint32_t faces, bool lockable)
{
    surfaces_.reserve(static_cast<size_t>(faces) * level_count_);
    for (uint32_t face = 0; face < faces; ++face) {
        for (uint32_t level = 0; level < level_count_; ++level) {
            surfaces_.push_back(new Surface(device(), pool(), usage(), format_, std::max(1u, width >> level),
                                            std::max(1u, height >> level), multisample::none, lockable, this));
        }
    }
}

// The index is face × level_count_ + level; a face or level out of range, or one not yet added,
// gives null.
Surface* BaseTexture::level_surface(uint32_t face, uint32_t level) const
{
    if (face >= face_count() || level >= level_count_)
        return nullptr;
    const size_t index = static_cast<size_t>(face) * level_count_ + level;
    return index < surfaces_.size() ? surfaces_[index] : nullptr;
}

namespace {

// Managed or dynamic textures are lockable, but never render targets.
bool texture_lockable(Pool pool, uint32_t usage)
{
    return (pool == Pool::managed || (usage & usage::dynamic)) && !(usage & usage::render_target);
}

Result describe(const Surface* surface, SurfaceDesc* desc)
{
    if (surface == nullptr || desc == nullptr)
        return error::invalid_call;
    *desc = surface->desc();
    return ok;
}

// *out is written even when the surface is null, so the caller never keeps a stale pointer. A
// surface handed out gains a reference, and for a level that reference lands on its texture.
Result hand_out(Surface* surface, Surface** out)
{
    if (out == nullptr)
        return error::invalid_call;
    *out = surface;
    if (surface == nullptr)
        return error::invalid_call;
    surface->add_ref();
    return ok;
}

} // namespace

Texture::Texture(Device* device, Pool pool, uint32_t usage, Format format, uint32_t width, uint32_t height,
                 uint32_t levels)
    : BaseTexture(device, pool, usage, format, levels)
{
    add_levels(width, height, 1, texture_lockable(pool, usage));
}

// A plain texture has only face 0.
Result Texture::get_level_desc(uint32_t level, SurfaceDesc* desc) const
{
    return describe(level_surface(0, level), desc);
}

Result Texture::get_surface_level(uint32_t level, Surface** surface)
{
    return hand_out(level_surface(0, level), surface);
}

Result Texture::lock_rect(uint32_t level, LockedRect* locked, const Rect* rect, uint32_t flags)
{
    Surface* surface = level_surface(0, level);
    return surface ? surface->lock_rect(locked, rect, flags) : error::invalid_call;
}

Result Texture::unlock_rect(uint32_t level)
{
    Surface* surface = level_surface(0, level);
    return surface ? surface->unlock_rect() : error::invalid_call;
}

CubeTexture::CubeTexture(Device* device, Pool pool, uint32_t usage, Format format, uint32_t edge, uint32_t levels)
    : BaseTexture(device, pool, usage, format, levels)
{
    add_levels(edge, edge, 6, texture_lockable(pool, usage));
}

// All six faces share their sizes, so face 0 describes the level.
Result CubeTexture::get_level_desc(uint32_t level, SurfaceDesc* desc) const
{
    return describe(level_surface(0, level), desc);
}

Result CubeTexture::get_cube_map_surface(CubeFace face, uint32_t level, Surface** surface)
{
    // The face value is used directly as the face index; level_surface rejects values beyond
    // face_count().
    return hand_out(level_surface(static_cast<uint32_t>(face), level), surface);
}

Result CubeTexture::lock_rect(CubeFace face, uint32_t level, LockedRect* locked, const Rect* rect, uint32_t flags)
{
    Surface* surface = level_surface(static_cast<uint32_t>(face), level);
    return surface ? surface->lock_rect(locked, rect, flags) : error::invalid_call;
}

Result CubeTexture::unlock_rect(CubeFace face, uint32_t level)
{
    Surface* surface = level_surface(static_cast<uint32_t>(face), level);
    return surface ? surface->unlock_rect() : error::invalid_call;
}

namespace {

// Each destination pixel is the average of the 2×2 source block above it; a source
// side of 1 repeats its single row or column.
void box_filter_level(const Surface& source, Surface& target, const PixelLayout& layout)
{
    const uint8_t* from = source.pixels();
    uint8_t* to = target.pixels();
    const uint32_t bytes = layout.bytes;
    for (uint32_t y = 0; y < target.height(); ++y) {
        // Clamping to the last row or column handles a source side of 1. An odd source side leaves
        // its last row or column unused: 5 columns halve to 2, which read columns 0 to 3.
        const uint32_t y0 = std::min(2 * y, source.height() - 1);
        const uint32_t y1 = std::min(2 * y + 1, source.height() - 1);
        for (uint32_t x = 0; x < target.width(); ++x) {
            const uint32_t x0 = std::min(2 * x, source.width() - 1);
            const uint32_t x1 = std::min(2 * x + 1, source.width() - 1);
            const uint32_t words[4] = {
                read_pixel_word(from + static_cast<size_t>(y0) * source.pitch() + x0 * bytes, bytes),
                read_pixel_word(from + static_cast<size_t>(y0) * source.pitch() + x1 * bytes, bytes),
                read_pixel_word(from + static_cast<size_t>(y1) * source.pitch() + x0 * bytes, bytes),
                read_pixel_word(from + static_cast<size_t>(y1) * source.pitch() + x1 * bytes, bytes),
            };
            write_pixel_word(to + static_cast<size_t>(y) * target.pitch() + x * bytes, bytes,
                             box_average(layout, words));
        }
    }
}

} // namespace

// Rebuilds every level after from_level from the level above it, on every face, and leaves
// from_level as it is. Only formats in the layout table can be filtered.
Result filter_texture(BaseTexture* texture, uint32_t from_level)
{
    if (texture == nullptr || from_level >= texture->level_count())
        return error::invalid_call;
    const PixelLayout* layout = pixel_layout(texture->format());
    if (layout == nullptr)
        return error::invalid_call;
    // Every level of every face is checked first, so a locked level fails the call before any
    // pixel is written.
    for (uint32_t face = 0; face < texture->face_count(); ++face) {
        for (uint32_t level = 0; level < texture->level_count(); ++level) {
            if (texture->level_surface(face, level)->is_locked())
                return error::invalid_call;
        }
    }
    for (uint32_t face = 0; face < texture->face_count(); ++face) {
        // Levels go in increasing order so that each one reads the level just rebuilt.
        for (uint32_t level = from_level + 1; level < texture->level_count(); ++level)
            box_filter_level(*texture->level_surface(face, level - 1), *texture->level_surface(face, level), *layout);
    }
    return ok;
}

// --- buffers ----------------------------------------------------------------------------

Buffer::Buffer(Device* device, Pool pool, uint32_t usage, uint32_t size)
    : Resource(device, pool, usage), bytes_(size, 0)
{
}

// fvf and format are filled only for the matching subclass; other fields keep their defaults.
BufferDesc Buffer::desc() const
{
    BufferDesc result;
    result.type = type();
    result.usage = usage();
    result.pool = pool();
    result.size = size();
    if (const auto* vertices = dynamic_cast<const VertexBuffer*>(this))
        result.fvf = vertices->fvf();
    if (const auto* indices = dynamic_cast<const IndexBuffer*>(this))
        result.format = indices->format();
    return result;
}

// flags are ignored. A size of 0 passes the range check for any offset up to the buffer size. The
// sum is taken in 64 bits, so offset 0xFFFFFFF0 with size 0x20 fails instead of wrapping. Locks
// nest, and each needs its own unlock.
Result Buffer::lock(uint32_t offset, uint32_t size, void** data, uint32_t)
{
    if (data == nullptr)
        return error::invalid_call;
    *data = nullptr;
    const uint64_t total = bytes_.size();
    if (offset > total || (size != 0 && uint64_t{offset} + size > total))
        return error::invalid_call;
    if (const Result result = detail::scripted(Call::lock); failed(result))
        return result;
    *data = bytes_.data() + offset;
    ++locks_;
    return ok;
}

Result Buffer::unlock()
{
    // Unlock without a matching lock fails. Buffers keep no content version, unlike surfaces.
    if (locks_ == 0)
        return error::invalid_call;
    --locks_;
    return ok;
}

VertexBuffer::VertexBuffer(Device* device, Pool pool, uint32_t usage, uint32_t size, uint32_t fvf)
    : Buffer(device, pool, usage, size), fvf_(fvf)
{
}

IndexBuffer::IndexBuffer(Device* device, Pool pool, uint32_t usage, uint32_t size, Format format)
    : Buffer(device, pool, usage, size), format_(format)
{
}

} // namespace platform::gfx
