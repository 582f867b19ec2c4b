// Reads the whole X screen ($DISPLAY), for the checks under Xvfb:
//
//   x_screenshot <file.png>                      writes it as a PNG file;
//   x_screenshot --mean <x> <y> <w> <h>          prints the mean brightness (0 to 255) of a
//                                                rectangle of it;
//   x_screenshot --dominant <x> <y> <w> <h>      prints the commonest colour of the rectangle
//                                                and its share: "r g b percent";
//   x_screenshot --find-text <x> <y> <w> <h> <text>...
//                                                tells, for each text, whether it stands in
//                                                the rectangle, and fails unless all do;
//   x_screenshot --owned-by <window>             prints the windows that belong to the
//                                                window (WM_TRANSIENT_FOR), one a line, made
//                                                or shown, taken by a window manager or not.
//
// A text is looked for as a box draws it: in the X fonts a system box asks the server for
// (a 12-point medium roman, whichever the server's font path offers first) and in the
// fixed-width font that Dear ImGui has built in, which the game's own dialogs use. Its
// pixels are told from a background, one of the rectangle's three commonest colours (a
// box's, or a button's face on it), and must match the text's shape, so that a text cut off
// at a box's edge or hidden behind another window is not found.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <imgui.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<png_byte> rgb;

    const png_byte* at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

struct Rectangle {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// The pixels of a text: true where it is drawn, row by row.
struct Shape {
    int width = 0;
    int height = 0;
    std::vector<bool> ink;

    bool at(int x, int y) const { return ink[static_cast<size_t>(y) * width + x]; }
};

bool read_screen(Display* display, Picture& screen)
{
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attributes;
    XGetWindowAttributes(display, root, &attributes);
    XImage* image = XGetImage(display, root, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!image)
        return false;
    screen.width = attributes.width;
    screen.height = attributes.height;
    screen.rgb.resize(static_cast<size_t>(screen.width) * screen.height * 3);
    for (int y = 0; y < screen.height; ++y) {
        for (int x = 0; x < screen.width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            png_byte* out = &screen.rgb[(static_cast<size_t>(y) * screen.width + x) * 3];
            out[0] = static_cast<png_byte>((pixel & image->red_mask) >> 16);
            out[1] = static_cast<png_byte>((pixel & image->green_mask) >> 8);
            out[2] = static_cast<png_byte>(pixel & image->blue_mask);
        }
    }
    XDestroyImage(image);
    return true;
}

bool parse_rectangle(char** argv, const Picture& screen, Rectangle& rectangle)
{
    rectangle.left = std::max(0, std::atoi(argv[0]));
    rectangle.top = std::max(0, std::atoi(argv[1]));
    rectangle.right = std::min(screen.width, std::atoi(argv[0]) + std::atoi(argv[2]));
    rectangle.bottom = std::min(screen.height, std::atoi(argv[1]) + std::atoi(argv[3]));
    if (rectangle.left >= rectangle.right || rectangle.top >= rectangle.bottom) {
        std::fprintf(stderr, "x_screenshot: the rectangle is off the screen\n");
        return false;
    }
    return true;
}

unsigned long colour_key(const png_byte* pixel)
{
    return (static_cast<unsigned long>(pixel[0]) << 16) | (static_cast<unsigned long>(pixel[1]) << 8) | pixel[2];
}

// The shape cut down to the rows and columns that hold ink; empty when none do.
Shape trimmed(const Shape& shape)
{
    int left = shape.width;
    int right = -1;
    int top = shape.height;
    int bottom = -1;
    for (int y = 0; y < shape.height; ++y) {
        for (int x = 0; x < shape.width; ++x) {
            if (shape.at(x, y)) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    Shape cut;
    if (right < 0)
        return cut;
    cut.width = right - left + 1;
    cut.height = bottom - top + 1;
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x)
            cut.ink.push_back(shape.at(x, y));
    return cut;
}

// The text in the X fonts a system box asks for; empty when the server has none.
Shape x_font_shape(Display* display, const std::string& text)
{
    char** missing = nullptr;
    int missing_count = 0;
    XFontSet fonts = XCreateFontSet(display, "-*-*-medium-r-normal--*-120-*-*-*-*-*-*", &missing, &missing_count,
                                    nullptr);
    if (missing)
        XFreeStringList(missing);
    Shape shape;
    if (!fonts)
        return shape;
    XRectangle ink;
    XRectangle logical;
    Xutf8TextExtents(fonts, text.c_str(), static_cast<int>(text.size()), &ink, &logical);
    const Window root = DefaultRootWindow(display);
    const int screen = DefaultScreen(display);
    const int width = std::max<int>(1, logical.width);
    const int height = std::max<int>(1, logical.height);
    Pixmap pixmap = XCreatePixmap(display, root, static_cast<unsigned>(width), static_cast<unsigned>(height),
                                  static_cast<unsigned>(DefaultDepth(display, screen)));
    GC gc = XCreateGC(display, pixmap, 0, nullptr);
    const unsigned long white = WhitePixel(display, screen);
    XSetForeground(display, gc, white);
    XFillRectangle(display, pixmap, gc, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSetForeground(display, gc, BlackPixel(display, screen));
    Xutf8DrawString(display, pixmap, fonts, gc, 0, -logical.y, text.c_str(), static_cast<int>(text.size()));
    XImage* image = XGetImage(display, pixmap, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (image) {
        shape.width = width;
        shape.height = height;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                shape.ink.push_back(XGetPixel(image, x, y) != white);
        XDestroyImage(image);
    }
    XFreeGC(display, gc);
    XFreePixmap(display, pixmap);
    XFreeFontSet(display, fonts);
    return trimmed(shape);
}

// The code point that starts at `next` (UTF-8), which is moved past it; U+FFFD for a
// broken sequence.
unsigned int next_code_point(const char*& next)
{
    const auto byte = [](const char* at) { return static_cast<unsigned char>(*at); };
    const unsigned char lead = byte(next++);
    const int more = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
    if (more < 0)
        return 0xFFFD;
    unsigned int code = more == 0 ? lead : lead & (0x3F >> more);
    for (int i = 0; i < more; ++i) {
        if ((byte(next) & 0xC0) != 0x80)
            return 0xFFFD;
        code = (code << 6) | (byte(next++) & 0x3F);
    }
    return code;
}

// The text in Dear ImGui's built-in font, glyph by glyph from its atlas, as its renderer
// places them (whole pixels: the font snaps to them).
Shape imgui_shape(const std::string& text)
{
    ImGuiContext* context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    ImFont* font = io.Fonts->AddFontDefault();
    unsigned char* atlas = nullptr;
    int atlas_width = 0;
    int atlas_height = 0;
    io.Fonts->GetTexDataAsAlpha8(&atlas, &atlas_width, &atlas_height);

    std::vector<const ImFontGlyph*> glyphs;
    float advance = 0.0f;
    for (const char* next = text.c_str(); *next;) {
        const unsigned int code = next_code_point(next);
        const ImFontGlyph* glyph = font->FindGlyph(static_cast<ImWchar>(code));
        glyphs.push_back(glyph);
        advance += glyph ? glyph->AdvanceX : 0.0f;
    }
    Shape shape;
    shape.width = static_cast<int>(advance) + 2;
    shape.height = static_cast<int>(font->FontSize) + 2;
    shape.ink.assign(static_cast<size_t>(shape.width) * shape.height, false);
    float pen = 0.0f;
    for (const ImFontGlyph* glyph : glyphs) {
        if (!glyph)
            continue;
        const int left = static_cast<int>(pen + glyph->X0);
        const int top = static_cast<int>(glyph->Y0);
        const int u = static_cast<int>(glyph->U0 * atlas_width + 0.5f);
        const int v = static_cast<int>(glyph->V0 * atlas_height + 0.5f);
        const int width = static_cast<int>(glyph->X1 - glyph->X0 + 0.5f);
        const int height = static_cast<int>(glyph->Y1 - glyph->Y0 + 0.5f);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const int sx = left + x;
                const int sy = top + y;
                if (sx >= 0 && sx < shape.width && sy >= 0 && sy < shape.height &&
                    atlas[static_cast<size_t>(v + y) * atlas_width + u + x] >= 128)
                    shape.ink[static_cast<size_t>(sy) * shape.width + sx] = true;
            }
        }
        pen += glyph->AdvanceX;
    }
    ImGui::DestroyContext(context);
    return trimmed(shape);
}

// The rectangle's commonest colours, the commonest first (ties by colour), each with how many
// of its pixels have it: a text stands on one of them (a box's background, or the face of a
// button on it).
std::vector<std::pair<unsigned long, long>> commonest(const Picture& screen, const Rectangle& in, size_t most)
{
    std::map<unsigned long, long> counts;
    for (int y = in.top; y < in.bottom; ++y)
        for (int x = in.left; x < in.right; ++x)
            ++counts[colour_key(screen.at(x, y))];
    std::vector<std::pair<unsigned long, long>> ranked(counts.begin(), counts.end());
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    if (ranked.size() > most)
        ranked.resize(most);
    return ranked;
}

// Where in the rectangle the screen shows the shape on the background: pixels that differ
// clearly from it stand where the shape has ink and nowhere else within its bounds, but for a
// few (a neighbouring letter's serif, blending). False when it is nowhere.
bool find(const Picture& screen, const Rectangle& in, const Shape& shape, unsigned long background, int& found_x,
          int& found_y)
{
    if (shape.ink.empty())
        return false;
    const int br = static_cast<int>(background >> 16);
    const int bg = static_cast<int>((background >> 8) & 0xFF);
    const int bb = static_cast<int>(background & 0xFF);
    const auto inked = [&](int x, int y) {
        const png_byte* pixel = screen.at(x, y);
        return std::abs(pixel[0] - br) + std::abs(pixel[1] - bg) + std::abs(pixel[2] - bb) > 120;
    };
    const long ink = std::count(shape.ink.begin(), shape.ink.end(), true);
    const long allowed = std::max(2L, ink / 25);
    for (int top = in.top; top + shape.height <= in.bottom; ++top) {
        for (int left = in.left; left + shape.width <= in.right; ++left) {
            long wrong = 0;
            for (int y = 0; y < shape.height && wrong <= allowed; ++y)
                for (int x = 0; x < shape.width && wrong <= allowed; ++x)
                    wrong += inked(left + x, top + y) != shape.at(x, y);
            if (wrong <= allowed) {
                found_x = left;
                found_y = top;
                return true;
            }
        }
    }
    return false;
}

int write_png(const Picture& screen, const char* path)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(screen.width);
    png.height = static_cast<png_uint_32>(screen.height);
    png.format = PNG_FORMAT_RGB;
    if (!png_image_write_to_file(&png, path, 0, screen.rgb.data(), 0, nullptr)) {
        std::fprintf(stderr, "x_screenshot: %s\n", png.message);
        return 1;
    }
    return 0;
}

// Every window below `parent` that names `owner` as the window it belongs to.
void owned_by(Display* display, Window parent, Window owner, std::vector<Window>& found)
{
    Window root = 0;
    Window up = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, parent, &root, &up, &children, &count))
        return;
    for (unsigned int i = 0; i < count; ++i) {
        Window belongs_to = 0;
        if (XGetTransientForHint(display, children[i], &belongs_to) && belongs_to == owner)
            found.push_back(children[i]);
        owned_by(display, children[i], owner, found);
    }
    if (children)
        XFree(children);
}

// A window that goes while the tree is walked is no error of the look's.
int ignore_errors(Display*, XErrorEvent*)
{
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // A server that gives no answer (a client holds it) ends the look after the checks' time
    // for a question of the server (CHECK_X_TIMEOUT, default a minute), as a failure the
    // check reports, rather than holding the check until it is cut off.
    const char* limit = std::getenv("CHECK_X_TIMEOUT");
    alarm(limit && std::atoi(limit) > 0 ? static_cast<unsigned>(std::atoi(limit)) : 60u);
    const std::string mode = argc > 1 ? argv[1] : "";
    const bool rectangle_mode = (mode == "--mean" || mode == "--dominant") && argc == 6;
    const bool text_mode = mode == "--find-text" && argc >= 7;
    const bool owner_mode = mode == "--owned-by" && argc == 3;
    if (!(argc == 2 && mode.rfind("--", 0) != 0) && !rectangle_mode && !text_mode && !owner_mode) {
        std::fprintf(stderr, "usage: x_screenshot <file.png> | --mean|--dominant <x> <y> <width> <height> |\n"
                             "       --find-text <x> <y> <width> <height> <text>... | --owned-by <window>\n");
        return 1;
    }
    // The system box takes its fonts for the user's locale, and so must the look-up.
    std::setlocale(LC_ALL, "");
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "x_screenshot: no display\n");
        return 1;
    }
    if (owner_mode) {
        char* end = nullptr;
        const Window owner = std::strtoul(argv[2], &end, 0);
        if (*argv[2] == '\0' || *end != '\0') {
            std::fprintf(stderr, "x_screenshot: \"%s\" is no window\n", argv[2]);
            XCloseDisplay(display);
            return 1;
        }
        XSetErrorHandler(ignore_errors);
        std::vector<Window> found;
        owned_by(display, DefaultRootWindow(display), owner, found);
        for (const Window window : found)
            std::printf("%lu\n", window);
        XCloseDisplay(display);
        return 0;
    }
    Picture screen;
    if (!read_screen(display, screen)) {
        XCloseDisplay(display);
        std::fprintf(stderr, "x_screenshot: cannot read the screen\n");
        return 1;
    }
    if (argc == 2) {
        XCloseDisplay(display);
        return write_png(screen, argv[1]);
    }

    Rectangle rectangle;
    if (!parse_rectangle(argv + 2, screen, rectangle)) {
        XCloseDisplay(display);
        return 1;
    }
    if (mode == "--mean") {
        double sum = 0.0;
        long count = 0;
        for (int y = rectangle.top; y < rectangle.bottom; ++y)
            for (int x = rectangle.left; x < rectangle.right; ++x, ++count)
                for (int c = 0; c < 3; ++c)
                    sum += screen.at(x, y)[c];
        std::printf("%d\n", static_cast<int>(sum / (3.0 * static_cast<double>(count)) + 0.5));
    } else if (mode == "--dominant") {
        const auto [colour, count] = commonest(screen, rectangle, 1).front();
        const long all = static_cast<long>(rectangle.right - rectangle.left) * (rectangle.bottom - rectangle.top);
        std::printf("%lu %lu %lu %ld\n", colour >> 16, (colour >> 8) & 0xFF, colour & 0xFF, count * 100 / all);
    } else {
        int missing = 0;
        for (int i = 6; i < argc; ++i) {
            const std::string text = argv[i];
            int x = 0;
            int y = 0;
            bool shown = false;
            for (const auto& [background, count] : commonest(screen, rectangle, 3)) {
                shown = find(screen, rectangle, x_font_shape(display, text), background, x, y) ||
                        find(screen, rectangle, imgui_shape(text), background, x, y);
                if (shown)
                    break;
            }
            if (shown) {
                std::printf("\"%s\" at %d %d\n", text.c_str(), x, y);
            } else {
                std::printf("\"%s\" not shown\n", text.c_str());
                ++missing;
            }
        }
        XCloseDisplay(display);
        return missing == 0 ? 0 : 2;
    }
    XCloseDisplay(display);
    return 0;
}
