/*
 * Wraps FreeType and its cache manager in one global state holding the library, registered faces,
 * their streams and the glyph caches. A Strike per face, size and load flags turns glyph outlines
 * into coverage spans and caches them with their stroked variants and kerning pairs. When a glyph
 * fails to load, the Strike falls back to glyph 0 and reports the fault once per face. Faces open
 * lazily through registered openers, and an opener's exception is parked in the state and rethrown
 * once FreeType returns. TextLibrary::Init must run first; Shutdown tears everything down.
 */
#include "ftcache.h"

#include "text/TextLibrary.h"

#include FT_OUTLINE_H

#include <algorithm>
#include <climits>
#include <utility>

namespace TrueText {
namespace ftcache {

namespace {

// Null until the library is started; every other function reaches it through Get or TryGet.
std::unique_ptr<State> g_state;

constexpr char16_t kNoOutline[] = u"Invalid font format - couldn't locate outline for glyph";

// Widens each byte to one UTF-16 code unit; it is used on decimal numbers from std::to_string.
std::u16string ToU16(const std::string& ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

// Face requester for the cache manager. The face id is the FaceEntry pointer from RegisterFace,
// and the entry's opener makes the face.
FT_Error RequestFace(FTC_FaceID face_id, FT_Library, FT_Pointer, FT_Face* aface)
{
    *aface = nullptr;
    try {
        auto* entry = static_cast<FaceEntry*>(face_id);
        if (!entry->opener)
            throw std::bad_function_call();
        *aface = entry->opener();
        return FT_Err_Ok;
    } catch (...) {
        // Unwinding through FreeType would skip its cleanup; carry the exception across.
        if (State* state = TryGet())
            state->pending = std::current_exception();
        // Any failure, including an entry with no opener, reaches FreeType only as this error
        // code. Callers recover the real exception through state.pending.
        return FT_Err_Cannot_Open_Resource;
    }
}

// Close callback that OpenFace installs on each stream. It drops the registry's reference, and the
// stream is freed when keep leaves scope if nothing else holds it. Unknown records and a stopped
// library are ignored.
void StreamClose(FT_Stream record)
{
    State* state = TryGet();
    if (!state || !state->registry)
        return;
    auto found = state->registry->streams.find(record);
    if (found == state->registry->streams.end())
        return;
    // Keep the stream alive until the map entry is gone: the record lives inside it.
    std::shared_ptr<Stream> keep = std::move(found->second);
    state->registry->streams.erase(found);
}

void CollectSpans(int y, int count, const FT_Span* spans, void* user)
{
    auto* set = static_cast<SpanSet*>(user);
    for (int i = 0; i < count; ++i)
        set->spans.push_back({spans[i].x, static_cast<int16_t>(y), spans[i].len, spans[i].coverage});
}

// Renders anti-aliased spans straight into the callback, then packs them into segments over one
// shared coverage array.
void RenderSpans(FT_Library library, FT_Outline& outline, SpanSet& set)
{
    FT_Raster_Params params{};
    params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT;
    params.gray_spans = CollectSpans;
    params.user = &set;
    FT_Outline_Render(library, &outline, &params);
    if (set.spans.empty())
        return;
    for (const GlyphSpan& span : set.spans) {
        Segment* last = set.segments.empty() ? nullptr : &set.segments.back();
        // A new segment starts on a new row, after a gap, or when the run would pass the 16-bit
        // length. For example, spans at x 3 (length 2) and x 5 (length 1) on one row become one
        // segment of length 3 with 3 coverage bytes.
        if (!last || last->y != span.y || last->x + last->length != span.x || last->length + span.length > 0xFFFF)
            last = &set.segments.emplace_back(Segment{span.x, span.y, 0, static_cast<uint32_t>(set.coverage.size())});
        last->length = static_cast<uint16_t>(last->length + span.length);
        set.coverage.insert(set.coverage.end(), span.length, span.coverage);
    }
    // The bounds are inclusive pixel coordinates, so a span's last pixel is x + length - 1. They
    // are set only when some span exists.
    set.min_x = set.min_y = INT32_MAX;
    set.max_x = set.max_y = INT32_MIN;
    for (const GlyphSpan& span : set.spans) {
        set.min_x = std::min<int32_t>(set.min_x, span.x);
        set.max_x = std::max<int32_t>(set.max_x, span.x + span.length - 1);
        set.min_y = std::min<int32_t>(set.min_y, span.y);
        set.max_y = std::max<int32_t>(set.max_y, span.y);
    }
}

} // namespace

State* TryGet()
{
    return g_state.get();
}

State& Get()
{
    if (!g_state)
        throw Error(std::string_view("The text library is not started"));
    return *g_state;
}

void Fail(FT_Error error, ErrorSite site)
{
    // An opener's exception takes precedence over the FreeType code it caused. It is cleared
    // before being rethrown, so it surfaces only once.
    if (State* state = TryGet(); state && state->pending) {
        std::exception_ptr pending = std::exchange(state->pending, nullptr);
        std::rethrow_exception(pending);
    }
    ThrowFreeTypeError(error, site.doing);
}

void Init()
{
    // Requires the state made by InitLibrary. Zero limits leave the manager's face, size and byte
    // limits at FreeType's defaults.
    State& state = *g_state;
    state.registry = std::make_unique<FaceRegistry>();
    constexpr ErrorSite site{"setting up the glyph caches"};
    Check(FTC_Manager_New(state.library, 0, 0, 0, RequestFace, nullptr, &state.manager), site);
    Check(FTC_CMapCache_New(state.manager, &state.cmaps), site);
    Check(FTC_ImageCache_New(state.manager, &state.images), site);
}

void InitLibrary()
{
    FT_Library library = nullptr;
    Check(FT_Init_FreeType(&library), {"starting FreeType"});
    // The state is created only after FreeType starts, so a failed start leaves the library
    // unstarted.
    g_state = std::make_unique<State>();
    g_state->library = library;
}

void Done()
{
    if (!g_state)
        return;
    State& state = *g_state;
    // The manager is shut down first, because closing its faces calls StreamClose, which still
    // needs the registry.
    if (state.manager)
        FTC_Manager_Done(state.manager); // closes the faces, and so their streams
    state.manager = nullptr;
    state.cmaps = nullptr;
    state.images = nullptr;
    state.registry.reset();
    state.strikes.clear();
    state.last_strike = nullptr;
    state.charmaps.clear();
    state.last_charmap = nullptr;
    state.last_charmap_face = nullptr;
    // FreeType itself is released last, after everything made from it.
    if (state.library)
        FT_Done_FreeType(state.library);
    g_state.reset();
}

// Looks up the face only to force it open through the manager, so an opening failure is thrown
// with this site instead of being hidden inside a cache lookup.
void TouchFace(FTC_FaceID face, ErrorSite site)
{
    FT_Face ignored = nullptr;
    Check(FTC_Manager_LookupFace(Get().manager, face, &ignored), site);
}

// One entry per name: a second registration returns the first entry and discards the new opener
// and reporter. The returned face id is the entry's address, which stays fixed while the registry
// lives.
FTC_FaceID RegisterFace(const std::string& name, FaceOpener opener, GlyphFaultReporter reporter)
{
    State& state = Get();
    auto& entry = state.registry->faces[name];
    if (!entry)
        entry = std::make_unique<FaceEntry>(FaceEntry{name, std::move(opener), std::move(reporter)});
    return entry.get();
}

void ReportGlyphFault(FTC_FaceID face, const std::u16string& reason)
{
    auto* entry = static_cast<FaceEntry*>(face);
    // Each face reports at most one glyph fault. Later faults are dropped, and nothing is reported
    // when the face has no reporter.
    if (entry->fault_reported)
        return;
    entry->fault_reported = true;
    if (entry->reporter)
        entry->reporter(Error(reason));
}

FT_Face OpenFace(const StreamFactory& factory)
{
    State& state = Get();
    std::shared_ptr<Stream> stream = factory ? factory() : nullptr;
    if (!stream)
        ThrowFreeTypeError(FT_Err_Cannot_Open_Resource, "opening the face");
    // The stream is registered before FreeType opens it, so the registry holds it for as long as
    // the face may call StreamClose. A failed open removes it again.
    FT_Stream record = stream->GetStream();
    record->close = StreamClose;
    state.registry->streams[record] = stream;
    FT_Open_Args args{};
    args.flags = FT_OPEN_STREAM;
    args.stream = record;
    FT_Face face = nullptr;
    const FT_Error error = FT_Open_Face(state.library, &args, 0, &face);
    if (error) {
        state.registry->streams.erase(record);
        ThrowFreeTypeError(error, "opening the face");
    }
    return face;
}

namespace {

// The charmap cache answers 0 on any failure; a face that could not be opened again
// still raises its error here.
FT_UInt LookupCharIndex(State& state, FTC_FaceID face, FT_UInt32 code)
{
    FT_Face ignored = nullptr;
    if (FTC_Manager_LookupFace(state.manager, face, &ignored) != 0 && !state.pending)
        return 0; // as the charmap cache itself answers a face it cannot open
    // A pending exception skips the charmap lookup and is rethrown, whichever lookup set it.
    const FT_UInt index = state.pending ? 0 : FTC_CMapCache_Lookup(state.cmaps, face, 0, code);
    if (state.pending)
        std::rethrow_exception(std::exchange(state.pending, nullptr));
    return index;
}

} // namespace

FT_UInt CharIndex(FTC_FaceID face, FT_UInt32 code)
{
    State& state = Get();
    // Codes at or above 0x110000 bypass the page cache, which keeps the page vector to at most
    // 0x1100 entries.
    if (!state.cache_enabled || code >= 0x110000)
        return LookupCharIndex(state, face, code);
    // The charmap of the last face used is remembered, which saves the map lookup for runs of text
    // in one face.
    if (state.last_charmap_face != face) {
        state.last_charmap = &state.charmaps[face];
        state.last_charmap_face = face;
    }
    FaceCharmap& map = *state.last_charmap;
    // Pages hold 256 slots, so code 0x1234 uses page 0x12, slot 0x34. A fresh page is filled with
    // -1 to mark slots not yet looked up.
    const size_t page_number = code >> 8;
    if (page_number >= map.pages.size())
        map.pages.resize(page_number + 1);
    std::unique_ptr<CharPage>& page = map.pages[page_number];
    if (!page) {
        page = std::make_unique<CharPage>();
        std::fill(std::begin(page->index), std::end(page->index), -1);
    }
    int32_t& slot = page->index[code & 0xFF];
    // Failed lookups are cached as 0 too, so they are not retried.
    if (slot < 0)
        slot = static_cast<int32_t>(LookupCharIndex(state, face, code));
    return static_cast<FT_UInt>(slot);
}

Strike& GetStrike(FTC_FaceID face, FT_ULong height, FT_Int32 flags)
{
    // Strikes are found by face, height and flags: first the last one used, then by a linear
    // search, else a new one is made. They are held by shared pointer, so images that keep a
    // strike outlive the clear in Done.
    State& state = Get();
    Strike* last = state.last_strike;
    if (last && last->face() == face && last->height() == height && last->flags() == flags)
        return *last;
    for (auto& strike : state.strikes) {
        if (strike->face() == face && strike->height() == height && strike->flags() == flags) {
            state.last_strike = strike.get();
            return *strike;
        }
    }
    state.strikes.push_back(std::make_shared<Strike>(face, height, flags));
    state.last_strike = state.strikes.back().get();
    return *state.last_strike;
}

FT_Stroker LazyStroker::get()
{
    // The stroker is made on first use, so outlines whose strokes are all cached never create one.
    if (!stroker_) {
        Check(FT_Stroker_New(Get().library, &stroker_), site_);
        FT_Stroker_Set(stroker_, radius_, FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND, 0x10000);
    }
    return stroker_;
}

Strike::Strike(FTC_FaceID face, FT_ULong height, FT_Int32 flags) : face_(face), height_(height), flags_(flags) {}

FTC_ScalerRec Strike::Scaler() const
{
    // With pixel 0, height is a character size in 1/64 points, which at 72 dpi equals 1/64 pixels;
    // width 0 takes the height.
    FTC_ScalerRec scaler{};
    scaler.face_id = face_;
    scaler.width = 0;
    scaler.height = height_;
    scaler.pixel = 0;
    scaler.x_res = 72;
    scaler.y_res = 72;
    return scaler;
}

FT_Error Strike::LookupImage(FT_UInt index, ErrorSite site, FT_Glyph& glyph)
{
    State& state = Get();
    // Touching the face first makes an opener failure raise with this site rather than as an
    // image-cache error.
    TouchFace(face_, site);
    FTC_ScalerRec scaler = Scaler();
    glyph = nullptr;
    const FT_Error error =
        FTC_ImageCache_LookupScaler(state.images, &scaler, static_cast<FT_ULong>(flags_), index, &glyph, nullptr);
    if (error && state.pending)
        Fail(error, site); // the face could not be opened again after all
    return error;
}

// Returns an outline glyph from the image cache. Anything else is reported and replaced by glyph 0
// if that loads as an outline, else by null.
FT_Glyph Strike::Image(FT_UInt index, ErrorSite site)
{
    FT_Glyph glyph = nullptr;
    const FT_Error error = LookupImage(index, site, glyph);
    if (!error && glyph->format == FT_GLYPH_FORMAT_OUTLINE)
        return glyph;
    ReportGlyphFault(face_, u"glyph " + ToU16(std::to_string(index)) + u" cannot be loaded: " +
                                (error ? FormatFreeTypeError(error, site.doing) : std::u16string(kNoOutline)));
    if (index != 0 && LookupImage(0, site, glyph) == 0 && glyph->format == FT_GLYPH_FORMAT_OUTLINE)
        return glyph;
    return nullptr;
}

void Strike::Fill(CachedGlyph& entry, FT_Glyph glyph)
{
    // A null glyph leaves the entry as constructed. The cast is sound because Image returns only
    // outline glyphs.
    if (!glyph)
        return;
    entry.advance_x = glyph->advance.x;
    entry.advance_y = glyph->advance.y;
    FT_Glyph_Get_CBox(glyph, FT_GLYPH_BBOX_UNSCALED, &entry.cbox);
    RenderSpans(Get().library, reinterpret_cast<FT_OutlineGlyph>(glyph)->outline, entry.spans);
}

const CachedGlyph& Strike::Glyph(FT_UInt index, ErrorSite site)
{
    // With caching off, the result lives in scratch_ and stays valid only until the next Glyph
    // call on this strike.
    const bool enabled = Get().cache_enabled;
    if (enabled && index < glyphs_.size() && glyphs_[index])
        return *glyphs_[index];
    auto entry = std::make_unique<CachedGlyph>();
    Fill(*entry, Image(index, site));
    if (!enabled) {
        scratch_ = std::move(entry);
        return *scratch_;
    }
    // The glyph vector is indexed by glyph index and grows on demand; empty slots stand for glyphs
    // not yet loaded.
    if (index >= glyphs_.size())
        glyphs_.resize(index + 1);
    glyphs_[index] = std::move(entry);
    return *glyphs_[index];
}

const StrokedGlyph& Strike::Stroked(FT_UInt index, LazyStroker& stroker, ErrorSite site)
{
    // Stroked versions are kept inside the glyph's entry, one per radius, and searched linearly.
    const FT_Fixed radius = stroker.radius();
    const bool enabled = Get().cache_enabled;
    CachedGlyph* entry = nullptr;
    if (enabled) {
        if (index < glyphs_.size() && glyphs_[index]) {
            entry = glyphs_[index].get();
            for (auto& [r, stroked] : entry->stroked) {
                if (r == radius)
                    return *stroked;
            }
        }
    }
    const FT_Glyph glyph = Image(index, site);
    // A missing entry is filled with the plain glyph too, so a later Glyph call finds it without
    // loading again.
    if (enabled && !entry) {
        if (index >= glyphs_.size())
            glyphs_.resize(index + 1);
        glyphs_[index] = std::make_unique<CachedGlyph>();
        entry = glyphs_[index].get();
        Fill(*entry, glyph);
    }
    auto stroked = std::make_unique<StrokedGlyph>();
    if (glyph) {
        // The stroke works on a copy, because FT_Glyph_Stroke with destroy set replaces the glyph
        // it is given, and the original belongs to the image cache.
        FT_Glyph copy = nullptr;
        FT_Error error = FT_Glyph_Copy(glyph, &copy);
        if (!error) {
            // On failure the copy is left as it was, still ours to free.
            error = FT_Glyph_Stroke(&copy, stroker.get(), 1);
            if (!error) {
                FT_Glyph_Get_CBox(copy, FT_GLYPH_BBOX_UNSCALED, &stroked->cbox);
                if (copy->format == FT_GLYPH_FORMAT_OUTLINE)
                    RenderSpans(Get().library, reinterpret_cast<FT_OutlineGlyph>(copy)->outline, stroked->spans);
            }
            FT_Done_Glyph(copy);
        }
        // A failed stroke leaves the spans empty, and that empty result is still cached below, so
        // the stroke is not retried.
        if (error)
            ReportGlyphFault(face_, u"glyph " + ToU16(std::to_string(index)) +
                                        u" cannot be stroked: " + FormatFreeTypeError(error, site.doing));
    }
    // With caching off, the result lives in scratch_stroked_ until the next Stroked call on this
    // strike.
    if (!enabled) {
        scratch_stroked_ = std::move(stroked);
        return *scratch_stroked_;
    }
    entry->stroked.emplace_back(radius, std::move(stroked));
    return *entry->stroked.back().second;
}

FT_Pos Strike::Kerning(FT_UInt left, FT_UInt right, ErrorSite site)
{
    State& state = Get();
    // Keys are the glyph pair plus 1, so key 0 can mark an empty slot even for the pair (0, 0).
    const uint64_t key = (static_cast<uint64_t>(left) << 32 | right) + 1;
    // Multiplies the key and keeps the bits from 40 up, masked to the table size, which is always
    // a power of two.
    const auto slot_of = [](uint64_t k, size_t mask) { return static_cast<size_t>((k * 0x9E3779B97F4A7C15ull) >> 40) & mask; };
    if (state.cache_enabled && !kerning_.empty()) {
        const size_t mask = kerning_.size() - 1;
        // Linear probing stops at the key or at the first empty slot. The table is never more than
        // half full, so an empty slot always exists.
        for (size_t i = slot_of(key, mask);; i = (i + 1) & mask) {
            if (kerning_[i].first == key)
                return kerning_[i].second;
            if (kerning_[i].first == 0)
                break;
        }
    }
    TouchFace(face_, site);
    FTC_ScalerRec scaler = Scaler();
    FT_Size size = nullptr;
    FT_Vector delta{};
    FT_Error error = FTC_Manager_LookupSize(state.manager, &scaler, &size);
    if (error && state.pending)
        Fail(error, site);
    if (!error)
        error = FT_Get_Kerning(size->face, left, right, FT_KERNING_DEFAULT, &delta);
    // Failures other than a pending opener exception are not thrown.
    if (error) {
        // Unkerned text still reads; the pair is remembered as 0.
        delta = FT_Vector{};
        ReportGlyphFault(face_, u"the kerning of glyphs " + ToU16(std::to_string(left)) + u" and " +
                                    ToU16(std::to_string(right)) + u" cannot be read: " +
                                    FormatFreeTypeError(error, site.doing));
    }
    if (!state.cache_enabled)
        return delta.x;
    // The table grows before an insert would pass half full. It starts at 64 slots and doubles, so
    // the 33rd pair grows it from 64 to 128, and old entries are rehashed into the new table.
    if ((kerning_count_ + 1) * 2 > kerning_.size()) {
        std::vector<std::pair<uint64_t, FT_Pos>> old = std::move(kerning_);
        kerning_.assign(std::max<size_t>(64, old.size() * 2), {0, 0});
        const size_t mask = kerning_.size() - 1;
        for (const auto& entry : old) {
            if (entry.first == 0)
                continue;
            size_t i = slot_of(entry.first, mask);
            while (kerning_[i].first != 0)
                i = (i + 1) & mask;
            kerning_[i] = entry;
        }
    }
    const size_t mask = kerning_.size() - 1;
    size_t i = slot_of(key, mask);
    // Only keys that missed the lookup reach here, so no key is stored twice.
    while (kerning_[i].first != 0)
        i = (i + 1) & mask;
    kerning_[i] = {key, delta.x};
    ++kerning_count_;
    return delta.x;
}

} // namespace ftcache

namespace TextLibrary {

void Init()
{
    // Starting twice throws. If the cache setup fails after FreeType started, Done releases what
    // was made before the error is rethrown.
    if (ftcache::TryGet())
        throw Error(std::string_view("The text library is already started"));
    ftcache::InitLibrary();
    try {
        ftcache::Init();
    } catch (...) {
        ftcache::Done();
        throw;
    }
}

void Shutdown()
{
    // Done returns at once when the library is not started, so Shutdown may be called more than
    // once.
    ftcache::Done();
}

bool IsStarted()
{
    return ftcache::TryGet() != nullptr;
}

void SetGlyphCacheEnabled(bool enabled)
{
    // Throws when the library is not started. Entries already cached stay in their strikes when
    // caching is turned off.
    ftcache::State& state = ftcache::Get();
    state.cache_enabled = enabled;
}

} // namespace TextLibrary
} // namespace TrueText
