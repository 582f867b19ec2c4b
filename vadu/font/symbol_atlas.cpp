/*
 * Loads a symbol atlas definition, an XML file naming a TrueType font and a dictionary of
 * characters, and renders that dictionary into per-device textures. One SymbolAtlasRep per path is
 * shared by all SymbolAtlas handles. A handle looks its path up in a process-wide table. On a miss
 * it loads a new rep while the path sits in a loading set that stops dictionaries which reach
 * themselves. Handles count uses, and the last one deletes the rep and, once the table is empty,
 * the table itself. The rep registers as hardware-dependent; for each operational device it grows
 * a plain texture, and an outline one when the font yields it, until the laid-out dictionary fits,
 * then records their sizes and glyph tables.
 */
#include "vadu/font/symbol_atlas.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

#include "text/TextSprite.h"
#include "vadu/converter.h"
#include "vadu/exception.h"
#include "vadu/filesystem.h"
#include "vadu/xml_object.h"
#include "vadu/xml_reader.h"

namespace vadu {
template <>
inline constexpr const char* declared_as<lib3d::node::text::SymbolAtlasTextures> = "struct";
}

namespace vadu::lib3d::node::text {

namespace {

const char rep_function[] = "vadu::lib3d::node::text::SymbolAtlasRep::SymbolAtlasRep";

// Reads the SymbolAtlas root: a Font element whose Name gives the font path, and a Dictionary
// element whose UTF-8 Value gives the characters. Any other attribute or child is refused by
// returning false, as is a Value that cannot be converted.
struct DictionaryLoader : xml::ObjectANSI {
    struct FontElement : xml::ObjectANSI {
        bool OnAttribute(xml::Provider&, const String& name, const String& value) override
        {
            if (name != "Name")
                return false;
            path = value;
            return true;
        }
        bool OnNode(xml::Provider&, const String&) override { return false; }
        String path;
    };
    struct ValueElement : xml::ObjectANSI {
        bool OnAttribute(xml::Provider&, const String& name, const String& value) override
        {
            if (name != "Value")
                return false;
            try {
                converter::convert_utf8(value, &text);
            } catch (const Gluck&) {
                return false;
            }
            return true;
        }
        bool OnNode(xml::Provider&, const String&) override { return false; }
        WString text;
    };

    bool OnAttribute(xml::Provider&, const String&, const String&) override { return false; }
    bool OnNode(xml::Provider& provider, const String& name) override
    {
        if (name == "Font")
            return provider.ParseObject(font);
        if (name == "Dictionary")
            return provider.ParseObject(dictionary);
        return false;
    }

    FontElement font;
    ValueElement dictionary;
};

// Accepts only a TrueType font and leaves it in result; the other two font kinds throw, so an
// atlas cannot sit over another atlas or over a proportional font.
struct TrueTypeExtractorVisitor : font::Visitor {
    static constexpr const char* function =
        "vadu::lib3d::node::text::SymbolAtlasRep::{ctor}::TrueTypeExtractorVisitor::Visit";
    void Visit(SymbolAtlas&) override
    {
        throw Gluck(function, "Symbol atlases cannot be generated over another symbol atlas");
    }
    void Visit(font::TrueType& font) override { result = &font; }
    void Visit(font::Proportional&) override
    {
        throw Gluck(function, "Symbol atlases cannot be generated over proportional fonts");
    }
    font::TrueType* result = nullptr;
};

// Smallest power of two not below value: 0 and 1 give 1, and 24 gives 32.
uint32_t next_power_of_two(uint32_t value)
{
    uint32_t result = 1;
    while (result < value)
        result <<= 1;
    return result;
}

// Reads a device capability such as the largest texture width; a missing, unparsable or
// non-positive value falls back to 4096.
int32_t max_texture_side(const hard::Hardware& hardware, const char* name)
{
    int32_t value = 0;
    if (converter::convert(hardware.get_attribute_value(name), &value) && value > 0)
        return value;
    return 4096;
}

using Table = std::map<filesystem::String, SymbolAtlasRep*>;

// Exists only while it has entries.
std::unique_ptr<Table>& table()
{
    static std::unique_ptr<Table> instance;
    return instance;
}

// Paths whose atlas is being loaded: a dictionary that names itself, directly or through
// another, would otherwise load for ever.
std::set<filesystem::String>& loading()
{
    static std::set<filesystem::String> paths;
    return paths;
}

} // namespace

// Any open, read or parse failure, including a Gluck thrown inside the XML reader, ends in the one
// GluckBadResource naming the path.
SymbolAtlasRep::SymbolAtlasRep(const filesystem::String& path) : path_(path)
{
    DictionaryLoader loader;
    bool loaded = false;
    if (std::unique_ptr<Stream> stream = filesystem::open(path); stream && stream->is_good()) {
        xml::Root root(loader, String("SymbolAtlas"));
        try {
            xml::StreamResource resource(stream.get(), path);
            loaded = resource.load(root);
        } catch (const Gluck&) {
            loaded = false;
        }
    }
    if (!loaded)
        throw GluckBadResource(rep_function, "Failed to load symbol atlas definition resource", path);

    // An empty font path leaves font_use_ empty, so the visitor finds nothing and the constructor
    // throws just below.
    if (!loader.font.path.empty())
        font_use_ = font::FontUse(loader.font.path);
    TrueTypeExtractorVisitor visitor;
    if (font_use_)
        font_use_.get()->accept(visitor);
    font_ = visitor.result;
    if (!font_ || !font_->get_text_font())
        throw Gluck(rep_function, "Given font isn't a true type one");
    // The widest advance seeds the texture side in build_one; a TrueText error becomes the font's
    // own failure exception.
    try {
        start_size_ = font_->get_text_font()->GetMaxAdvance();
    } catch (const TrueText::Error& error) {
        throw font_->face_failure(rep_function, error);
    }
    dictionary_ = loader.dictionary.text;
    if (hard::Manager::exists())
        hard::Manager::add_dependent(this);
}

SymbolAtlasRep::~SymbolAtlasRep() { hard::Manager::remove_dependent(this); }

void SymbolAtlasRep::on_add_hardware(hard::Hardware* hardware)
{
    // A device that is not operational still gets an entry, with both textures empty, so the
    // getters return null for it.
    add_data(hardware, hardware->is_operational() ? build(*hardware) : std::make_unique<SymbolAtlasTextures>());
}

// main_size_, outline_size_ and the two tables are single members, not kept per device, so each
// build overwrites them with the latest device's results. A TrueText error in either pass becomes
// the font's failure exception, and a texture that cannot be made propagates as GluckBadResource.
std::unique_ptr<SymbolAtlasTextures> SymbolAtlasRep::build(hard::Hardware& hardware)
{
    auto textures = std::make_unique<SymbolAtlasTextures>();
    TrueText::AtlasTextObjects objects(*font_->get_text_font());
    try {
        Size main_size;
        textures->main = build_one(hardware, objects.GetPlainObject(), main_size);
        main_size_ = main_size;
        main_table_ = objects.GetPlainObject().GetResult()->table;
        if (objects.GetOutlineObject()) {
            Size outline_size;
            textures->outline = build_one(hardware, objects.GetOutlineObject(), outline_size);
            outline_size_ = outline_size;
            outline_table_ = objects.GetOutlineObject().GetResult()->table;
        }
    } catch (const TrueText::Error& error) {
        throw font_->face_failure(rep_function, error);
    }
    return textures;
}

// Finds the smallest atlas the dictionary fits. It starts from a square whose side is the rounded
// max advance raised to a power of two, then doubles width and height in turn, laying out again at
// each width, until the layout's height fits. For a start of 24 the square is 32 by 32. If the
// text then lays out 100 high, pass 1 makes the width 64; if it now lays out 50 high, pass 2 makes
// the height 64, which fits.
std::unique_ptr<hard::Texture> SymbolAtlasRep::build_one(hard::Hardware& hardware, TrueText::TextObject& object,
                                                         Size& size)
{
    const int32_t max_w = max_texture_side(hardware, "device_caps.MaxTextureWidth");
    const int32_t max_h = max_texture_side(hardware, "device_caps.MaxTextureHeight");
    // A start size that rounds to 0 would leave nothing to double.
    const float start = std::max(1.0f, std::round(start_size_));
    // Clamping to 65536 keeps the float-to-unsigned cast and the later doublings in range.
    int64_t w = next_power_of_two(static_cast<uint32_t>(std::min(start, 65536.0f)));
    int64_t h = w;
    // The dictionary is cut at its first NUL, as the text node does with its own text.
    const char16_t* text_end = std::find(dictionary_.data(), dictionary_.data_end(), u'\0');
    object.SetWidth(static_cast<int32_t>(w));
    object.SetText(std::u16string(dictionary_.data(), text_end));
    TrueText::TextObjectLayout layout = object.GetLayout();
    // Odd passes double the width and even ones the height; a height-only pass lays out again at
    // an unchanged width.
    for (int pass = 1; h < layout.height; ++pass) {
        if (pass % 2 == 1)
            w *= 2;
        else
            h *= 2;
        // Leaving as soon as either side passes the device's limit lets the check after the loop
        // tell a fit from an overflow.
        if (w > max_w || h > max_h)
            break;
        object.SetWidth(static_cast<int32_t>(w));
        layout = object.GetLayout();
    }
    if (w > max_w || h > max_h)
        throw GluckBadResource(rep_function, "Symbol atlas does not fit the device's largest texture", path_);
    size.width = static_cast<int32_t>(w);
    size.height = static_cast<int32_t>(h);
    std::unique_ptr<hard::Texture> texture =
        hardware.create_texture(1, pictureformat::format_bgra, size.width, size.height);
    int32_t pitch = 0;
    void* bits = texture ? texture->lock(0, pitch) : nullptr;
    if (!bits)
        throw GluckBadResource(rep_function, "Symbol atlas texture cannot be made", path_);
    // Clears width * 4 bytes of each row, 4 bytes per BGRA pixel, because the pitch can be wider
    // than the row's pixels.
    for (int32_t row = 0; row < size.height; ++row)
        std::memset(static_cast<uint8_t*>(bits) + static_cast<size_t>(row) * pitch, 0, size_t(size.width) * 4u);
    TrueText::PixelBuffer buffer;
    buffer.bits = static_cast<uint8_t*>(bits);
    buffer.pitch = pitch;
    buffer.width = size.width;
    buffer.height = size.height;
    object.Draw(buffer);
    texture->unlock(0);
    return texture;
}

// Both getters return null for a device with no entry yet, or whose entry was made while it was
// not operational.
hard::Texture* SymbolAtlasRep::get_main_texture(const hard::Hardware& hardware) const
{
    SymbolAtlasTextures* textures = find_data(&hardware);
    return textures ? textures->main.get() : nullptr;
}

// Also null when the font yields no outline text object.
hard::Texture* SymbolAtlasRep::get_outline_texture(const hard::Hardware& hardware) const
{
    SymbolAtlasTextures* textures = find_data(&hardware);
    return textures ? textures->outline.get() : nullptr;
}

// Every handle for the same key shares one rep; a new rep is loaded only on a miss.
SymbolAtlas::SymbolAtlas(const filesystem::String& path)
{
    const filesystem::String key(path.get_text(), true);
    if (table()) {
        auto found = table()->find(key);
        if (found != table()->end()) {
            rep_ = found->second;
            ++rep_->uses;
            return;
        }
    }
    // A path still in loading() means that loading this atlas's own font has come back round to
    // it, so the dictionary names itself directly or through another atlas.
    if (loading().count(key))
        throw Gluck("vadu::lib3d::node::text::SymbolAtlasRep::{ctor}::TrueTypeExtractorVisitor::Visit",
                    "Symbol atlases cannot be generated over another symbol atlas");
    loading().insert(key);
    std::unique_ptr<SymbolAtlasRep> rep;
    // The path leaves loading() whether the rep is built or throws, so a failed load can be tried
    // again.
    try {
        rep = std::make_unique<SymbolAtlasRep>(key);
    } catch (...) {
        loading().erase(key);
        throw;
    }
    loading().erase(key);
    // The table is created lazily and holds the rep only while its uses stay above 0.
    if (!table())
        table() = std::make_unique<Table>();
    rep_ = rep.release();
    rep_->uses = 1;
    (*table())[key] = rep_;
}

// A copy shares the rep and counts one more use.
SymbolAtlas::SymbolAtlas(const SymbolAtlas& other) : FontRep(other), rep_(other.rep_) { ++rep_->uses; }

// The rep's stored path equals the key it was filed under, so erasing by it removes the right
// entry. The last handle deletes the rep and drops the emptied table.
SymbolAtlas::~SymbolAtlas()
{
    if (--rep_->uses > 0)
        return;
    table()->erase(rep_->get_path());
    if (table()->empty())
        table().reset();
    delete rep_;
}

size_t get_symbol_atlas_count() { return table() ? table()->size() : 0; }

// The path is keyed the same way as in the constructor; the result is 0 for an unknown path or
// when no table exists.
int32_t get_symbol_atlas_use_count(const String& path)
{
    if (!table())
        return 0;
    auto found = table()->find(filesystem::String(path, true));
    return found == table()->end() ? 0 : found->second->uses;
}

} // namespace vadu::lib3d::node::text
