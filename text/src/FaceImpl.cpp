/*
 * Implements memory font streams, face registration and font sizing through the FreeType cache
 * manager. A FaceImpl registers its name with an opener built from the stream factory, then looks
 * the face up once so that open errors surface right away. A FontImpl shares its face but owns its
 * size, colour and settings. Each size change looks up the cache size so that bad sizes raise at
 * once. A TextFont copy deep-copies its FontImpl.
 */
#include "ftcache.h"
#include "text/TextFont.h"

#include <cmath>
#include <cstring>

namespace TrueText {

FreeTypeEngineStream::FreeTypeEngineStream(const void* bytes, size_t length)
    : block_(new unsigned char[length > 0 ? length : 1]), length_(length)
{
    if (length > 0)
        std::memcpy(block_.get(), bytes, length);
}

FT_Stream FreeTypeEngineStream::GetStream()
{
    // The record is rebuilt on each call. Setting base and size makes FreeType read it as a memory
    // stream. It points into this object, so it is valid only while the stream lives.
    record_ = FT_StreamRec{};
    record_.base = block_.get();
    record_.size = static_cast<unsigned long>(length_);
    return &record_;
}

FaceImpl::FaceImpl(const std::string& name, StreamFactory factory, GlyphFaultReporter reporter)
{
    ftcache::State& state = ftcache::Get();
    face_id_ = ftcache::RegisterFace(
        name, [factory = std::move(factory)] { return ftcache::OpenFace(factory); }, std::move(reporter));
    FT_Face face = nullptr;
    // The looked-up face is not kept; the lookup only forces an open so that a failure raises
    // here.
    ftcache::Check(FTC_Manager_LookupFace(state.manager, face_id_, &face), {"opening the face"});
}

std::shared_ptr<FaceImpl> MakeFace(const std::string& name, StreamFactory factory, GlyphFaultReporter reporter)
{
    return std::make_shared<FaceImpl>(name, std::move(factory), std::move(reporter));
}

FontImpl::FontImpl(std::shared_ptr<FaceImpl> face)
    : face_(std::move(face)), outline_(std::make_unique<OutlineSettings>()), shadow_(std::make_unique<ShadowSettings>())
{
    if (!face_)
        throw Error(std::string_view("A font needs a face"));
    // The size is looked up now, so a face that cannot be sized raises when the font is built.
    ApplySize();
}

FontImpl::FontImpl(const FontImpl& other)
    : size_(other.size_), color_(other.color_), face_(other.face_),
      outline_(std::make_unique<OutlineSettings>(*other.outline_)),
      shadow_(std::make_unique<ShadowSettings>(*other.shadow_))
{
    ApplySize();
}

// NaN fails both comparisons, so it is refused like any other out-of-range size.
void FontImpl::SetSize(float size)
{
    // The scaler height is size × 64 as an integer: refuse what has no such value.
    if (!(size > 0.0f && size < 16384.0f))
        throw Error(std::string_view("Invalid font size"));
    size_ = size;
    ApplySize();
}

void FontImpl::ApplySize()
{
    LookupSize();
}

FT_Size FontImpl::LookupSize() const
{
    ftcache::State& state = ftcache::Get();
    ftcache::TouchFace(FaceId(), {"setting the font size"});
    FTC_ScalerRec scaler{};
    scaler.face_id = FaceId();
    scaler.width = 0;
    // A width of 0 tells the cache to use the height. pixel 0 means the height is a 26.6 point
    // size, and at 72 dpi one point is one pixel.
    scaler.height = ScalerHeight();
    scaler.pixel = 0;
    scaler.x_res = 72;
    scaler.y_res = 72;
    FT_Size size = nullptr;
    ftcache::Check(FTC_Manager_LookupSize(state.manager, &scaler, &size), {"setting the font size"});
    return size;
}

float FontImpl::GetMaxAdvance() const
{
    // max_advance is 26.6, so it is scaled to pixels.
    return static_cast<float>(LookupSize()->metrics.max_advance) * (1.0f / 64.0f);
}

TextFont::TextFont(std::shared_ptr<FaceImpl> face) : impl_(std::make_shared<FontImpl>(std::move(face))) {}

TextFont::TextFont(const TextFont& other) : impl_(std::make_shared<FontImpl>(*other.impl_)) {}

TextFont& TextFont::operator=(const TextFont& other)
{
    if (this != &other)
        impl_ = std::make_shared<FontImpl>(*other.impl_);
    return *this;
}

} // namespace TrueText
