/*
 * Loads GameSizes from a camera file and an optional sizes file. Each file is read whole, parsed
 * with the engine's XML parser, and any missing element or unconvertible attribute becomes a
 * GluckBadResource that carries the file's path. Instance() builds one shared object lazily from
 * the default paths, and ResetForTests() deletes it so the next call reads the files again. Read()
 * fills in the camera's sizes first, then lets the sizes file override screen and field and add
 * the offset, background coefficient and optional wide-screen block. The window-dependent getters
 * compare those numbers with GetGameWindowSize() on every call.
 */
#include "sources/game_sizes.h"

#include <cmath>
#include <memory>
#include <optional>

#include "sources/globals.h"
#include "sources/shell_files.h"
#include "vadu/converter.h"
#include "vadu/exception.h"
#include "vadu/log.h"
#include "vadu/xml_document.h"

namespace {

// Created only by Instance() and deleted only by ResetForTests().
GameSizes* instance = nullptr;

using Node = vadu::xml::parser::Node;

// Throws when the element is absent, so callers can use the returned node without a null check.
Node RequiredChild(const Node& parent, const char* name, const vadu::filesystem::String& path)
{
    const Node child = parent.find_child(name);
    if (child.is_null())
        throw vadu::GluckBadResource("GameSizes::GameSizes", vadu::String("Unable to find element ") + name, path);
    return child;
}

float RequiredFloat(const Node& element, const char* name, const vadu::filesystem::String& path)
{
    float value = 0.0f;
    const vadu::String text = element.get_attribute(name);
    // Empty text is rejected before conversion, so a missing attribute and one that does not
    // convert raise the same error, naming both element and attribute.
    if (text.empty() || !vadu::converter::convert(text, &value))
        throw vadu::GluckBadResource("GameSizes::GameSizes",
                                     "Bad or missing attribute " + element.get_name() + "." + name, path);
    return value;
}

// Keeps the document in the same value as the root node taken from it, so the document lives for
// as long as the caller uses root.
struct Parsed {
    std::unique_ptr<vadu::xml::parser::Document> document;
    Node root;
};

// Nothing when the file does not open; a file that opens but does not parse raises.
std::optional<Parsed> Parse(const vadu::filesystem::String& path)
{
    const std::optional<std::vector<uint8_t>> bytes = ReadWholeFile(path);
    if (!bytes)
        return std::nullopt;
    Parsed parsed;
    parsed.document = std::make_unique<vadu::xml::parser::Document>(bytes->data(), bytes->size());
    parsed.root = parsed.document->get_root();
    // A null root is how a parse failure shows; the document's error text goes into the exception.
    if (parsed.root.is_null())
        throw vadu::GluckBadResource("GameSizes::GameSizes", "Parse failed: " + parsed.document->get_error(), path);
    return parsed;
}

} // namespace

GameSizes* GameSizes::Instance()
{
    // A constructor that throws leaves instance null, so the next call tries to read the files
    // again.
    if (!instance)
        instance = new GameSizes();
    return instance;
}

void GameSizes::ResetForTests()
{
    delete instance;
    instance = nullptr;
}

GameSizes::GameSizes()
{
    Read(vadu::filesystem::String(CameraPath, true), vadu::filesystem::String(SizesPath, true));
}

GameSizes::GameSizes(const vadu::filesystem::String& camera, const vadu::filesystem::String& sizes)
{
    Read(camera, sizes);
}

void GameSizes::Read(const vadu::filesystem::String& camera, const vadu::filesystem::String& sizes)
{
    const std::optional<Parsed> cameraFile = Parse(camera);
    if (!cameraFile)
        throw vadu::GluckBadResource("GameSizes::GameSizes", "Failed to load", camera);
    const Node parallel = RequiredChild(cameraFile->root, "CameraParallel", camera);
    const float w = RequiredFloat(parallel, "Width", camera);
    const float h = RequiredFloat(parallel, "Height", camera);
    // Derives scale and extraHeight from a field size: width 960 and height 720 give scale 1.0 and
    // extraHeight 720 - 640 = 80.
    auto setField = [this](float width, float height) {
        fieldWidth = width;
        fieldHeight = height;
        scale = static_cast<float>(static_cast<double>(width) / 960.0);
        extraHeight = static_cast<float>(static_cast<double>(height) - static_cast<double>(width) / 1.5);
    };
    setField(w, h);
    // The screen equals the camera's size until the sizes file says otherwise.
    screenWidth = w;
    screenHeight = h;

    // A missing sizes file is not an error: it logs and returns, leaving the offset, background
    // coefficient and wide-screen values at their defaults.
    const std::optional<Parsed> sizesFile = Parse(sizes);
    if (!sizesFile) {
        vadu::logs::write(vadu::logs::WithoutLog::standard_error, "GameSizes: \"", sizes.get_text(),
                          "\" is not there; the screen and the field are the camera's, ", vadu::format("%g x %g", w, h),
                          "\n");
        return;
    }
    const Node screen = RequiredChild(sizesFile->root, "GameScreen", sizes);
    screenWidth = RequiredFloat(screen, "Width", sizes);
    screenHeight = RequiredFloat(screen, "Height", sizes);
    const Node field = RequiredChild(sizesFile->root, "GameField", sizes);
    const float fieldW = RequiredFloat(field, "Width", sizes);
    const float fieldH = RequiredFloat(field, "Height", sizes);
    fieldOffsetX = RequiredFloat(field, "OffsetX", sizes);
    // Recomputes scale and extraHeight from the game field, replacing the camera-based values; for
    // example, a field width of 1920 gives scale 2.0.
    setField(fieldW, fieldH);
    backgroundCoefficient = RequiredFloat(RequiredChild(sizesFile->root, "Background", sizes), "Coefficient", sizes);
    // WideScreen is the one optional element, but once it is present all three of its attributes
    // are required.
    const Node wide = sizesFile->root.find_child("WideScreen");
    if (!wide.is_null()) {
        hasWideScreen = true;
        wideScreenWidth = RequiredFloat(wide, "Width", sizes);
        wideFieldWidth = RequiredFloat(wide, "FieldWidth", sizes);
        wideMargin = RequiredFloat(wide, "Margin", sizes);
    }
}

float GameSizes::GetFieldOffsetX() const
{
    // The offset applies only while the window is at least as wide as the screen; a narrower
    // window gets 0.
    return screenWidth <= GetGameWindowSize().x ? fieldOffsetX : 0.0f;
}

bool GameSizes::IsWideWindow() const
{
    // Needs both the WideScreen element and a window at least wideScreenWidth wide.
    return hasWideScreen && GetGameWindowSize().x >= wideScreenWidth;
}

float GameSizes::GetWideMargin() const
{
    return IsWideWindow() ? wideMargin : 0.0f;
}

float GameSizes::GetWideExtra() const
{
    // For example, width 1136, field width 960 and margin 40 give trunc(136) = 136; any fraction
    // is dropped toward zero.
    return IsWideWindow() ? std::trunc(wideScreenWidth - wideFieldWidth - wideMargin) : 0.0f;
}
