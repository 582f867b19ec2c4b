/*
 * Turns material texture settings into device textures through reps shared per picture path.
 * Texture objects are built from a TextureSimpleLoader and take a counted rep from a global cache
 * for their kind. On apply they write their wrap flag and the rep's device texture into a
 * hard::TextureStage. A rep reads its picture through a PictureLoader stream; each load pass calls
 * load() until the stream is decoded, then creates and fills one device texture per hardware and
 * drops the stream. An added hardware or a texture whose contents are gone clears loaded_, so a
 * later pass reads the file again.
 */
#include "vadu/lib3d/material/texture.h"

#include "vadu/converter.h"
#include "vadu/lib3d/material/texture_load_pass.h"
#include "vadu/log.h"

namespace vadu::lib3d::material {

namespace detail {

// Builds one line such as Failed to load "rock": bad header (load), leaving out the parenthesis
// when function is empty, and ends it with a newline.
void log_load_failure(const filesystem::String& resource, const String& function, const String& description)
{
    String line("Failed to load \"");
    line += resource.get_text();
    line += "\": ";
    line += description;
    if (!function.empty()) {
        line += " (";
        line += function;
        line += ")";
    }
    line += "\n";
    // Without a log: the failed rep shows nothing, which is all that can be done.
    logs::note(line);
}

double seconds_since(int64_t start_ticks)
{
    return static_cast<double>(time::get_ticks() - start_ticks) * time::get_tick_period();
}

// Counts the frames that form a clean mip chain: frame n must be exactly the base size divided by
// 2^n in both directions. Counting stops at the first frame that is not, at the frame count, or at
// 31. Example: base 256x128 with frames 128x64, 64x32 and 30x16 gives 3, since 30*8 = 240 is not
// 256.
int32_t count_mip_levels(const pictureformat::PictureLoader& picture)
{
    const int64_t width = picture.get_width(0);
    const int64_t height = picture.get_height(0);
    int32_t levels = 1;
    // The cap of 31 keeps the shift below at most 2^30, and frames after the first mismatch are
    // never counted, even ones that would fit.
    while (levels < picture.get_frame_count() && levels < 31) {
        const int64_t scale = int64_t(1) << levels;
        if (picture.get_width(levels) * scale != width || picture.get_height(levels) * scale != height)
            break;
        ++levels;
    }
    return levels;
}

} // namespace detail

namespace {

// Function names passed with load errors, so a failure report names the load that raised it.
const char* const load_function = "vadu::lib3d::material::TextureSimpleRep::load";
const char* const reflection_load_function = "vadu::lib3d::material::TextureReflectionRep::load";

using detail::FaceLock;
using detail::LevelLock;

// Rows come bottom row first and are stored in that order, so texture coordinate v
// counts from the bottom of the picture.
void fill_level(pictureformat::PictureLoader& picture, hard::Texture& texture, pictureformat::Format format,
                int32_t level)
{
    // The lock opens one mip level of the device texture; when it yields no pixels the level is
    // left as it was and the picture is not read for it.
    LevelLock lock(texture, static_cast<uint32_t>(level));
    if (!lock.pixels())
        return;
    // Sets the picture to this level and to the format the texture stores, before its rows are
    // unpacked one at a time into the locked rows.
    picture.reset(format, level);
    const int32_t rows = picture.get_height(level);
    for (int32_t row = 0; row < rows; ++row)
        picture.unpack(lock.row(row));
}

// The rep's picture once read (the reading starts again after a failed or finished load).
pictureformat::PictureLoader* decoded_stream(std::unique_ptr<pictureformat::PictureLoader>& stream,
                                             const filesystem::String& path, const char* function)
{
    // A stream dropped by a finished load, set_failed or a throw is made afresh here, so a rep
    // that must load again rereads its file.
    if (!stream)
        stream = std::make_unique<pictureformat::PictureLoader>(path);
    // The callback lets decoded_picture drop the stream; a null result makes load() return and
    // wait for a later pass.
    return detail::decoded_picture(*stream, function, [&stream] { stream.reset(); });
}

// Null until the first rep of their kind is made; the getters below return them as they are.
TextureSimpleCache* simple_cache = nullptr;
TextureReflectionCache* reflection_cache = nullptr;

template <class Cache>
auto* find_or_create(Cache*& cache, const TextureSimpleLoader& loader)
{
    using Rep = typename Cache::mapped_type::element_type;
    // Rep is the element type of the cache's unique_ptr values, so one template serves both
    // caches; made tells whether the rep for loader.path was just built from this loader.
    const auto [rep, made] = detail::find_or_emplace(cache, loader.path, [&] { return std::make_unique<Rep>(loader); });
    // The path has its texture already; the one handed over is not needed.
    if (!made)
        delete loader.ready_texture;
    // A request for a failed rep's path starts it again; the reference count is raised by the
    // callers, not here.
    if (!made && rep->has_failed())
        rep->retry();
    return rep;
}

template <class Cache, class Rep>
void release(Cache*& cache, Rep* rep)
{
    detail::release_cached(cache, rep, [](const Rep& cached) -> const filesystem::String& { return cached.get_path(); });
}

const Atom& wrap_atom()
{
    // Function-local statics are built on first call, so the atom exists whenever an attribute is
    // first looked up.
    static const Atom atom("Wrap");
    return atom;
}

const Atom& image_atom()
{
    static const Atom atom("Image");
    return atom;
}

} // namespace

// --- Texture ---

Texture::Texture(const Atom& slot, bool wrap) : slot_(slot), wrap_(wrap) {}

Texture::~Texture() = default;

bool Texture::change_attribute(const Atom& name, double value)
{
    if (name != wrap_atom())
        return false;
    // Example: 0.6 turns wrapping on, while 0.5 or anything below turns it off.
    wrap_ = value > 0.5;
    return true;
}

bool Texture::get_attribute(const Atom& name, double& value)
{
    if (name != wrap_atom())
        return false;
    value = wrap_ ? 1.0 : 0.0;
    return true;
}

std::unique_ptr<Texture> Texture::clone() const
{
    return std::make_unique<Texture>(*this);
}

void Texture::apply(hard::Hardware&, hard::TextureStage& stage)
{
    stage.wrap = wrap_ ? 1 : 0;
}

// --- TextureSimpleLoader ---

TextureSimpleLoader::TextureSimpleLoader() : path(String(), true) {}

TextureSimpleLoader::TextureSimpleLoader(const filesystem::String& path, bool wrap) : path(path), wrap(wrap) {}

bool TextureSimpleLoader::OnAttribute(xml::Provider&, const String& name, const String& value)
{
    // Each returns the converter's result, so a value that fails to convert reports false; unknown
    // names return false as well.
    if (name == "Image")
        return converter::convert(value, &path);
    if (name == "Wrap")
        return converter::convert(value, &wrap);
    return false;
}

// --- TextureSimpleRep ---

TextureSimpleRep::TextureSimpleRep(const TextureSimpleLoader& loader) : loader_(loader)
{
    // The unique_ptr below takes the texture from the caller's loader, so loader_ must not keep a
    // second pointer to it.
    loader_.ready_hardware = nullptr;
    loader_.ready_texture = nullptr;
    std::unique_ptr<hard::Texture> ready(loader.ready_texture);
    if (!ready) {
        // The picture has to be read whatever hardware exists, so that its size is known.
        stream_ = std::make_unique<pictureformat::PictureLoader>(loader_.path);
        // Without a ready texture the rep waits for a load pass; loaded_ otherwise starts true.
        loaded_ = false;
    }
    // registered_ tells the destructor whether there is a registration to undo.
    if (hard::Manager::exists()) {
        hard::Manager::add_dependent(this);
        registered_ = true;
    }
    if (ready) {
        width_ = static_cast<int32_t>(ready->get_width());
        height_ = static_cast<int32_t>(ready->get_height());
        // An adopted texture is taken to have alpha, as there is no picture format to judge from.
        has_alpha_ = true;
        bool placed = false;
        // The texture goes into an empty entry of its hardware in pairs_ when there is one;
        // otherwise add_data adds an entry.
        for (Pair& pair : pairs_) {
            if (pair.first == loader.ready_hardware && !pair.second) {
                pair.second = std::move(ready);
                placed = true;
                break;
            }
        }
        if (!placed)
            add_data(loader.ready_hardware, std::move(ready));
        // Adopted contents count as loaded: stream_ stays null, no pass reads the picture, and the
        // sizes come from the texture.
        loaded_ = true;
    }
}

TextureSimpleRep::~TextureSimpleRep()
{
    if (registered_)
        hard::Manager::remove_dependent(this);
}

void TextureSimpleRep::on_add_hardware(hard::Hardware* hardware)
{
    HardwareDependentObject::on_add_hardware(hardware);
    // The new hardware has no texture yet; clearing loaded_ makes the rep due for a load pass
    // again.
    loaded_ = false;
}

void TextureSimpleRep::set_failed() noexcept
{
    failed_ = true;
    // Dropping the stream ends any reading in progress; has_picture stays false while the rep is
    // failed.
    stream_.reset();
}

void TextureSimpleRep::retry()
{
    // A fresh stream starts reading again, and the saved failure details are cleared so
    // get_failed_file falls back to the path.
    stream_ = std::make_unique<pictureformat::PictureLoader>(loader_.path);
    failed_ = false;
    loaded_ = false;
    failed_file_ = filesystem::String();
    failure_ = String();
}

void TextureSimpleRep::load()
{
    // Only when the stream has decoded and found no frames are the picture's failed file and
    // problem copied, before the stream is lost.
    if (stream_ && stream_->decode() && !stream_->has_frames()) {
        // Kept for whoever shows the picture: the load below throws and drops the stream.
        failed_file_ = stream_->get_failed_file();
        failure_ = stream_->get_problem();
    }
    pictureformat::PictureLoader* decoded = decoded_stream(stream_, loader_.path, load_function);
    if (!decoded)
        return;
    pictureformat::PictureLoader& picture = *decoded;
    const pictureformat::Format format = picture.get_best_format();
    // Alpha and sizes follow the format and first frame of this load, replacing those of an
    // adopted texture.
    has_alpha_ = pictureformat::has_alpha(format);
    width_ = picture.get_width(0);
    height_ = picture.get_height(0);
    const int32_t levels = detail::count_mip_levels(picture);
    detail::fill_stale_textures(
        pairs_,
        [&](hard::Hardware& hardware) {
            // Each texture gets the picture's best format, base size and the counted levels, and
            // takes the wrap flag of the loader that made the rep, not that of the texture objects
            // sharing it.
            auto texture = hardware.create_texture(levels, format, width_, height_);
            if (texture)
                texture->set_wrap(loader_.wrap);
            return texture;
        },
        [&](hard::Texture& texture) {
            // The device may store a format other than the one asked for, so the picture is
            // unpacked in the texture's own format, level by level.
            const pictureformat::Format stored = texture.get_format();
            for (int32_t level = 0; level < levels; ++level)
                fill_level(picture, texture, stored, level);
        });
    // Once the stream is gone, get_width and get_height return the sizes read here; a reload makes
    // a new stream in decoded_stream.
    stream_.reset();
    loaded_ = true;
}

void TextureSimpleRep::apply(hard::Hardware& hardware, hard::TextureStage& stage)
{
    hard::Texture* texture = find_data(&hardware);
    if (texture && texture->is_operational()) {
        stage.texture = texture;
        stage.alpha = has_alpha_ ? 1 : 0;
        return;
    }
    // With no usable texture the stage shows nothing for this slot and the rep is due to load
    // again, rereading the file since its stream is gone.
    stage.texture = nullptr;
    loaded_ = false;
}

int32_t TextureSimpleRep::get_width(bool mark)
{
    // A stream exists from construction or retry until a load finishes or fails, and the size is
    // unknown meanwhile. Example: a caller asking with mark true gets 0, and the rep becomes due
    // for a load pass.
    if (stream_) {
        if (mark)
            loaded_ = false;
        return 0;
    }
    return width_;
}

int32_t TextureSimpleRep::get_height(bool mark)
{
    if (stream_) {
        if (mark)
            loaded_ = false;
        return 0;
    }
    return height_;
}

int32_t texture_width(TextureSimpleRep& rep, bool mark)
{
    return rep.get_width(mark);
}

int32_t texture_height(TextureSimpleRep& rep, bool mark)
{
    return rep.get_height(mark);
}

// --- TextureReflectionRep ---

TextureReflectionRep::TextureReflectionRep(const TextureSimpleLoader& loader) : loader_(loader)
{
    // As in the simple rep, the copy keeps no ready pointers; the handed-in texture is deleted,
    // not adopted.
    loader_.ready_hardware = nullptr;
    loader_.ready_texture = nullptr;
    // Cube maps are always read from their picture.
    delete loader.ready_texture;
    // loaded_ stays false from its initializer, so each new reflection rep waits for a load pass.
    stream_ = std::make_unique<pictureformat::PictureLoader>(loader_.path);
    if (hard::Manager::exists()) {
        hard::Manager::add_dependent(this);
        registered_ = true;
    }
}

TextureReflectionRep::~TextureReflectionRep()
{
    if (registered_)
        hard::Manager::remove_dependent(this);
}

void TextureReflectionRep::on_add_hardware(hard::Hardware* hardware)
{
    HardwareDependentObject::on_add_hardware(hardware);
    loaded_ = false;
}

void TextureReflectionRep::set_failed() noexcept
{
    failed_ = true;
    stream_.reset();
}

void TextureReflectionRep::retry()
{
    stream_ = std::make_unique<pictureformat::PictureLoader>(loader_.path);
    failed_ = false;
    loaded_ = false;
}

void TextureReflectionRep::load()
{
    pictureformat::PictureLoader* decoded = decoded_stream(stream_, loader_.path, reflection_load_function);
    if (!decoded)
        return;
    pictureformat::PictureLoader& picture = *decoded;
    // The height must split into six equal bands: 128 wide and 768 high gives six 128x128 faces,
    // while 770 high is refused.
    if (picture.get_height(0) % 6 != 0) {
        // The stream is dropped before throwing, so a retry reads the file afresh.
        stream_.reset();
        throw Gluck(reflection_load_function, "pl->get_height() is not multiply of 6");
    }
    const pictureformat::Format format = picture.get_best_format();
    width_ = picture.get_width(0);
    height_ = picture.get_height(0);
    const int32_t levels = detail::count_mip_levels(picture);
    detail::fill_stale_textures(
        pairs_,
        [&](hard::Hardware& hardware) { return hardware.create_texture_cubic(levels, format, width_, height_ / 6); },
        [&](hard::TextureCubic& texture) {
            // Each level resets the picture, so a face whose lock fails ends only that level; the
            // remaining faces of that level stay unfilled and the next level reads from its start.
            const pictureformat::Format stored = texture.get_format();
            for (int32_t level = 0; level < levels; ++level) {
                picture.reset(stored, level);
                // Rows are read in order, so face 0 takes the first band, face 1 the next, and so
                // on; at level 1 of a 768-high picture each band is 64 rows.
                const int32_t band = picture.get_height(level) / 6;
                for (uint32_t face = 0; face < 6; ++face) {
                    FaceLock lock(texture, static_cast<uint32_t>(level), face);
                    if (!lock.pixels())
                        break;
                    for (int32_t row = 0; row < band; ++row)
                        picture.unpack(lock.row(row));
                }
            }
        });
    stream_.reset();
    loaded_ = true;
}

void TextureReflectionRep::apply(hard::Hardware& hardware, hard::TextureStage& stage)
{
    hard::TextureCubic* texture = find_data(&hardware);
    if (texture && texture->is_operational()) {
        stage.texture = texture;
        return;
    }
    // A missing cube texture clears the stage's texture and makes the rep due again; no alpha flag
    // is written here or above.
    stage.texture = nullptr;
    loaded_ = false;
}

// --- caches ---

TextureSimpleRep* find_or_create_texture_rep(const TextureSimpleLoader& loader)
{
    // References start at zero, so the first texture object holding the rep brings the count to 1,
    // and each further holder adds one.
    TextureSimpleRep* rep = find_or_create(simple_cache, loader);
    rep->add_reference();
    return rep;
}

void release_texture_rep(TextureSimpleRep* rep)
{
    release(simple_cache, rep);
}

const TextureSimpleCache* get_texture_simple_cache()
{
    return simple_cache;
}

TextureReflectionRep* find_or_create_reflection_rep(const TextureSimpleLoader& loader)
{
    TextureReflectionRep* rep = find_or_create(reflection_cache, loader);
    rep->add_reference();
    return rep;
}

void release_reflection_rep(TextureReflectionRep* rep)
{
    release(reflection_cache, rep);
}

const TextureReflectionCache* get_texture_reflection_cache()
{
    return reflection_cache;
}

int32_t load_texture_simple_reps(int64_t start_ticks, double budget)
{
    // Each pass hands run_load_pass its cache and the step that loads one rep.
    return detail::run_load_pass(simple_cache, start_ticks, budget, [](TextureSimpleRep& rep) { rep.load(); });
}

int32_t load_texture_reflection_reps(int64_t start_ticks, double budget)
{
    return detail::run_load_pass(reflection_cache, start_ticks, budget,
                                 [](TextureReflectionRep& rep) { rep.load(); });
}

// --- TextureSimple ---

TextureSimple::TextureSimple(const Atom& slot, const TextureSimpleLoader& loader)
    : Texture(slot, loader.wrap), rep_(find_or_create_texture_rep(loader))
{
}

// The copy builds a fresh loader from the rep's path and the other's wrap flag; it finds the same
// cached rep and raises its count, retrying it if it had failed.
TextureSimple::TextureSimple(const TextureSimple& other) : Texture(other)
{
    if (other.rep_)
        rep_ = find_or_create_texture_rep(TextureSimpleLoader(other.rep_->get_path(), other.wrap_));
}

TextureSimple::~TextureSimple()
{
    release_texture_rep(rep_);
}

bool TextureSimple::change_attribute(const Atom& name, const filesystem::String& value)
{
    if (name != image_atom())
        return false;
    if (rep_ && rep_->get_path() == value)
        return true;
    // The new rep is taken before the old one is released, so the cache is not emptied and deleted
    // in between when the old rep was its last.
    TextureSimpleRep* replacement = find_or_create_texture_rep(TextureSimpleLoader(value, wrap_));
    release_texture_rep(rep_);
    rep_ = replacement;
    return true;
}

bool TextureSimple::get_attribute(const Atom& name, filesystem::String& value)
{
    if (name != image_atom())
        return false;
    value = rep_ ? rep_->get_path() : filesystem::String();
    return true;
}

std::unique_ptr<Texture> TextureSimple::clone() const
{
    return std::make_unique<TextureSimple>(*this);
}

void TextureSimple::apply(hard::Hardware& hardware, hard::TextureStage& stage)
{
    // Without a rep the stage's texture is left untouched; with one, the rep overwrites the
    // texture and alpha flag.
    stage.wrap = wrap_ ? 1 : 0;
    if (rep_)
        rep_->apply(hardware, stage);
}

// --- TextureRenderTarget ---

TextureRenderTarget::TextureRenderTarget(const Atom& slot, const Atom& target_name, bool wrap)
    : Texture(slot, wrap), target_name_(target_name)
{
}

std::unique_ptr<Texture> TextureRenderTarget::clone() const
{
    return std::make_unique<TextureRenderTarget>(*this);
}

void TextureRenderTarget::apply(hard::Hardware& hardware, hard::TextureStage& stage)
{
    // The target is looked up by name on every apply, so one made later by the hardware is found
    // then.
    stage.texture = hardware.find_render_target(target_name_);
}

// --- TextureReflection ---

TextureReflection::TextureReflection(const Atom& slot, const TextureSimpleLoader& loader)
    : Texture(slot, loader.wrap), rep_(find_or_create_reflection_rep(loader))
{
}

TextureReflection::TextureReflection(const TextureReflection& other) : Texture(other)
{
    if (other.rep_)
        rep_ = find_or_create_reflection_rep(TextureSimpleLoader(other.rep_->get_path(), other.wrap_));
}

TextureReflection::~TextureReflection()
{
    release_reflection_rep(rep_);
}

std::unique_ptr<Texture> TextureReflection::clone() const
{
    return std::make_unique<TextureReflection>(*this);
}

void TextureReflection::apply(hard::Hardware& hardware, hard::TextureStage& stage)
{
    stage.wrap = wrap_ ? 1 : 0;
    if (rep_)
        rep_->apply(hardware, stage);
}

} // namespace vadu::lib3d::material
