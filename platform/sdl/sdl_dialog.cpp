// The dialogs of the SDL back end: a small window of its own, drawn with Dear ImGui,
// showing the template's controls and handing the user's clicks and choices to the
// same Dialog the headless scripts drive.

#include "platform/codepage.h"
#include "platform/dialog.h"
#include "platform/folders.h"
#include "platform/sdl/sdl_dialog.h"
#include "platform/sdl/translate.h"
#include "platform/sdl/x11_events.h"
#include "platform/termination.h"
#include "platform/window_backend.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <utf8.h>

namespace platform::detail {
namespace {

constexpr int window_width = 480;
// Until the controls are laid out.
constexpr int first_height = 120;
constexpr int label_column = 190;
constexpr float button_width = 100.0f;

// ImGui's built-in font, which the dialogs draw in, has the letters of Latin-1 alone: a box
// naming a folder of a Polish, Greek or Russian name would show '?' for its letters. Those
// of the names the file system matches past Latin-1 (Latin Extended-A, Greek, Cyrillic)
// come from the game's own fixed-width face, beside the program among its data's fonts,
// merged into the built-in font at its width, which a label's line length counts on.
constexpr float font_pixels = 13.0f;
constexpr float font_advance = 7.0f;
constexpr ImWchar merged_letters[] = {0x0100, 0x017F, 0x0370, 0x03FF, 0x0400, 0x04FF, 0};

std::string program_face()
{
    std::vector<char> name(4096);
    const uint32_t length = module_file_name(name.data(), static_cast<uint32_t>(name.size()));
    if (length == 0 || length >= name.size())
        return std::string();
    const std::string program(name.data(), length);
    return program.substr(0, program.rfind('/') + 1) + "data/fonts/dejavusansmono.ttf";
}

// The face's bytes, or none when it is missing or no TrueType face (ImGui takes a face it
// cannot read for a fault of the program's, and stops it).
std::vector<char> read_face(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    static constexpr unsigned char true_type[] = {0, 1, 0, 0};
    if (bytes.size() < 12 || !std::equal(std::begin(true_type), std::end(true_type), bytes.begin(),
                                         [](unsigned char a, char b) { return a == static_cast<unsigned char>(b); }))
        bytes.clear();
    return bytes;
}

// The built-in font with the face's letters merged in; `face` must outlive the atlas.
void add_fonts(ImFontAtlas& fonts, std::vector<char>& face)
{
    fonts.AddFontDefault();
    if (face.empty())
        return;
    ImFontConfig merged;
    merged.MergeMode = true;
    merged.FontDataOwnedByAtlas = false;
    merged.GlyphMinAdvanceX = font_advance;
    merged.GlyphMaxAdvanceX = font_advance;
    fonts.AddFontFromMemoryTTF(face.data(), static_cast<int>(face.size()), font_pixels, &merged, merged_letters);
}

// What the user did in a frame; applied once the frame is drawn, so that the procedure
// changes the controls between frames.
struct Action {
    enum { none, click, choose } kind = none;
    int id = 0;
    int index = 0;
};

// Owns the window, the renderer and the ImGui context for the dialog's lifetime.
class Session {
public:
    ~Session()
    {
        if (backends_ready_) {
            ImGui_ImplSDLRenderer_Shutdown();
            ImGui_ImplSDL2_Shutdown();
        }
        if (context_)
            ImGui::DestroyContext(context_);
        if (renderer_)
            SDL_DestroyRenderer(renderer_);
        if (window_)
            SDL_DestroyWindow(window_);
        if (video_)
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    // The window stays hidden until `show`, so that the controls can be laid out first.
    bool open(const std::string& caption)
    {
        video_ = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        if (!video_)
            return false;
        window_ = SDL_CreateWindow(caption.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   window_width, first_height, SDL_WINDOW_HIDDEN);
        if (!window_)
            return false;
        renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
        if (!renderer_)
            renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
        if (!renderer_)
            return false;
        IMGUI_CHECKVERSION();
        context_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        // Nothing of the dialog is kept between runs.
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        ImGui::StyleColorsLight();
        face_ = read_face(program_face());
        add_fonts(*io.Fonts, face_);
        backends_ready_ = ImGui_ImplSDL2_InitForSDLRenderer(window_) && ImGui_ImplSDLRenderer_Init(renderer_);
        return backends_ready_;
    }

    // Shown at the height its controls take, in the middle of the screen. Once shown, a
    // window that changes its size leaves the desktop to draw a smaller frame, but not what
    // the frame uncovers: that is the owner's, which waits for the answer and draws
    // nothing, so the lower part of the taller frame would stay on the screen below it.
    void show(int height, SDL_Window* owner)
    {
        SDL_SetWindowSize(window_, window_width, height);
        SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
        // Marked as the owner's before it is shown, so that the desktop puts it in front
        // of the owner (a full-screen one too) and gives it the focus; and only once it
        // has its renderer, which may make the native window anew, without the mark.
        if (owner)
            SDL_SetWindowModalFor(window_, owner);
        SDL_ShowWindow(window_);
    }

    SDL_Window* window() const { return window_; }
    SDL_Renderer* renderer() const { return renderer_; }

private:
    std::vector<char> face_;
    bool video_ = false;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    ImGuiContext* context_ = nullptr;
    bool backends_ready_ = false;
};

// A text of the dialog as it is drawn: UTF-8.
std::string shown(const DialogTemplate& layout, const std::string& text)
{
    return layout.utf8 ? valid_utf8(text) : sdl::ansi_to_utf8(text);
}

// Closing the window is cancelling, as with the Cancel button when there is one.
void cancel(Dialog& dialog)
{
    if (!dialog.click(static_cast<int>(dialog_cancel)) && !dialog.has_ended())
        dialog.end(dialog_cancel);
}

// What an event was made to: the window of an input (`input`) or of a window's event; no
// window for any other event.
struct Target {
    Uint32 window = 0;
    bool input = false;
};

Target target_of(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        return {event.key.windowID, true};
    case SDL_TEXTEDITING:
        return {event.edit.windowID, true};
    case SDL_TEXTINPUT:
        return {event.text.windowID, true};
    case SDL_MOUSEMOTION:
        return {event.motion.windowID, true};
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        return {event.button.windowID, true};
    case SDL_MOUSEWHEEL:
        return {event.wheel.windowID, true};
    case SDL_WINDOWEVENT:
        return {event.window.windowID, false};
    default:
        return {};
    }
}

// One frame of the dialog's controls. Labels and combo boxes go down the window in
// template order, a combo box beside the label before it; buttons share the last row, in
// its middle.
Action draw_controls(const DialogTemplate& layout, Dialog& dialog)
{
    Action action;
    bool row_has_label = false;
    for (const ControlTemplate& control : layout.controls) {
        if (control.kind == ControlKind::button || !dialog.is_visible(control.id))
            continue;
        ImGui::PushID(control.id);
        ImGui::BeginDisabled(!dialog.is_enabled(control.id));
        if (control.kind == ControlKind::label) {
            ImGui::AlignTextToFramePadding();
            // A label keeps to the window's width (ImGui's own font, which the dialog
            // uses, is of fixed width): a long one, a box's message, goes on over more
            // lines rather than past the window's edge.
            const int columns = static_cast<int>(ImGui::GetContentRegionAvail().x / ImGui::CalcTextSize("M").x);
            ImGui::TextUnformatted(wrap_text(shown(layout, dialog.get_text(control.id)), columns).c_str());
            row_has_label = true;
        } else {
            if (row_has_label)
                ImGui::SameLine(label_column);
            row_has_label = false;
            const int selection = dialog.combo_get_selection(control.id);
            const std::string chosen =
                selection >= 0 ? shown(layout, dialog.combo_get_item(control.id, selection)) : std::string();
            ImGui::SetNextItemWidth(-1.0f);
            if (ImGui::BeginCombo("##combo", chosen.c_str())) {
                const int count = dialog.combo_get_count(control.id);
                for (int i = 0; i < count; ++i) {
                    const std::string item = shown(layout, dialog.combo_get_item(control.id, i));
                    if (ImGui::Selectable(item.c_str(), i == selection))
                        action = {Action::choose, control.id, i};
                    if (i == selection)
                        ImGui::SetItemDefaultFocus();
                }
                ImGui::EndCombo();
            }
        }
        ImGui::EndDisabled();
        ImGui::PopID();
    }

    ImGui::Separator();
    // The buttons stand together in the middle of the row, as in a system box.
    int buttons = 0;
    for (const ControlTemplate& control : layout.controls)
        buttons += control.kind == ControlKind::button && dialog.is_visible(control.id);
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float row = static_cast<float>(buttons) * (button_width + spacing) - spacing;
    bool first = true;
    for (const ControlTemplate& control : layout.controls) {
        if (control.kind != ControlKind::button || !dialog.is_visible(control.id))
            continue;
        if (first)
            ImGui::SetCursorPosX(std::max(0.0f, (ImGui::GetWindowWidth() - row) * 0.5f));
        else
            ImGui::SameLine();
        first = false;
        ImGui::PushID(control.id);
        ImGui::BeginDisabled(!dialog.is_enabled(control.id));
        if (ImGui::Button(shown(layout, dialog.get_text(control.id)).c_str(), ImVec2(button_width, 0)))
            action = {Action::click, control.id, 0};
        ImGui::EndDisabled();
        ImGui::PopID();
    }
    return action;
}

struct Frame {
    Action action;
    // What the controls take of the window's height, its padding below them as above.
    int height = 0;
};

// One frame of the dialog, drawn over the whole window.
Frame draw_frame(const DialogTemplate& layout, Dialog& dialog, SDL_Renderer* renderer)
{
    ImGui_ImplSDLRenderer_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    const ImGuiIO& io = ImGui::GetIO();
    const ImGuiStyle& style = ImGui::GetStyle();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("##dialog", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
    Frame frame;
    frame.action = draw_controls(layout, dialog);
    // The cursor stands below the last row, past the spacing that a next row would keep.
    frame.height = static_cast<int>(std::ceil(ImGui::GetCursorPosY() - style.ItemSpacing.y + style.WindowPadding.y));
    ImGui::End();
    ImGui::Render();
    SDL_SetRenderDrawColor(renderer, 240, 240, 240, 255);
    SDL_RenderClear(renderer);
    ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
    SDL_RenderPresent(renderer);
    return frame;
}

} // namespace

intptr_t run_sdl_dialog(const DialogTemplate& layout, WindowHandle owner, DialogProcedure procedure, intptr_t param,
                        sdl::BoxAnswer* answered)
{
    SDL_Window* owner_window = nullptr;
    if (const WindowRecord* record = owner ? find_window(owner) : nullptr)
        if (record->native && !(SDL_GetWindowFlags(static_cast<SDL_Window*>(record->native)) & SDL_WINDOW_MINIMIZED))
            owner_window = static_cast<SDL_Window*>(record->native);
    return run_sdl_dialog_over(layout, owner_window, procedure, param, answered);
}

intptr_t run_sdl_dialog_over(const DialogTemplate& layout, SDL_Window* owner_window, DialogProcedure procedure,
                             intptr_t param, sdl::BoxAnswer* answered)
{
    Session session;
    if (!session.open(shown(layout, layout.caption))) {
        std::fprintf(stderr, "No dialog can be shown (%s): \"%s\" counts as cancelled\n", SDL_GetError(),
                     layout.caption.c_str());
        return dialog_failed;
    }

    Dialog dialog(layout, procedure);
    dialog.send(wm::INITDIALOG, 0, param);
    if (dialog.has_ended())
        return dialog.get_result();
    SDL_SetWindowTitle(session.window(), shown(layout, dialog.get_caption()).c_str());
    // Laid out once, out of sight, for the height it is shown at.
    session.show(draw_frame(layout, dialog, session.renderer()).height, owner_window);
    const Uint32 window_id = SDL_GetWindowID(session.window());
    const Uint32 owner_id = owner_window ? SDL_GetWindowID(owner_window) : 0;
    // What ended the dialog. X stamps each input just before SDL's event made of it: the
    // stamp of the input read next, and the last press on the dialog's window, which a
    // click on a button (taken as the button is released) began.
    sdl::BoxAnswer ended_by;
    std::optional<uint32_t> stamp;
    sdl::BoxAnswer pressed{sdl::BoxAnswer::By::button, std::nullopt, std::nullopt};
    while (!dialog.has_ended()) {
        SDL_SetWindowTitle(session.window(), shown(layout, dialog.get_caption()).c_str());
        SDL_Event event;
        // Wait for input rather than spin; the timeout keeps hover effects moving. Once the
        // dialog has ended, what comes next stays queued for the owner.
        if (SDL_WaitEventTimeout(&event, 100)) {
            do {
                uint32_t server_time = 0;
                if (sdl::stamped_input(event, &server_time) != sdl::StampedInput::none)
                    stamp = server_time;
                const Target target = target_of(event);
                const std::optional<uint32_t> made = target.input ? std::exchange(stamp, std::nullopt) : stamp;
                // The owner took the focus (the player clicked it): the dialog, which the
                // owner waits for, takes it back. Not every window manager keeps the
                // keyboard on a window's dialog when the window is clicked (jwm does not).
                if (owner_id && event.type == SDL_WINDOWEVENT && event.window.windowID == owner_id &&
                    event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED)
                    SDL_RaiseWindow(session.window());
                // Input made to another window (the owner, behind the dialog) is not the
                // dialog's.
                if (target.window != 0 && target.window != window_id)
                    continue;
                ImGui_ImplSDL2_ProcessEvent(&event);
                if (event.type == SDL_MOUSEBUTTONDOWN) {
                    int left = 0;
                    int top = 0;
                    SDL_GetWindowPosition(session.window(), &left, &top);
                    pressed.server_time = made;
                    pressed.at = sdl::ScreenPoint{left + event.button.x, top + event.button.y};
                }
                const bool key = event.type == SDL_KEYDOWN;
                const bool closed = event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE;
                if (event.type == SDL_QUIT || closed)
                    cancel(dialog);
                else if (key && event.key.keysym.sym == SDLK_ESCAPE)
                    cancel(dialog);
                // Enter is the OK button's, as in a system box.
                else if (key && (event.key.keysym.sym == SDLK_RETURN || event.key.keysym.sym == SDLK_KP_ENTER))
                    dialog.click(static_cast<int>(dialog_ok));
                if (dialog.has_ended() && key)
                    ended_by = {sdl::BoxAnswer::By::key, made, std::nullopt};
            } while (!dialog.has_ended() && SDL_PollEvent(&event));
        }
        // The program is ending on a termination signal.
        if (!dialog.has_ended() && end_requested())
            cancel(dialog);
        if (dialog.has_ended())
            break;

        const Frame frame = draw_frame(layout, dialog, session.renderer());
        // The window follows the rows that the procedure shows or hides.
        int width = 0;
        int height = 0;
        SDL_GetWindowSize(session.window(), &width, &height);
        if (frame.height > 0 && frame.height != height)
            SDL_SetWindowSize(session.window(), width, frame.height);

        if (frame.action.kind == Action::click && dialog.click(frame.action.id) && dialog.has_ended())
            ended_by = pressed;
        else if (frame.action.kind == Action::choose)
            dialog.choose(frame.action.id, frame.action.index);
    }
    if (answered)
        *answered = ended_by;
    return dialog.get_result();
}

bool dialog_draws(std::string_view text)
{
    ImGuiContext* context = ImGui::CreateContext();
    ImFontAtlas& fonts = *ImGui::GetIO().Fonts;
    std::vector<char> face = read_face(program_face());
    add_fonts(fonts, face);
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    fonts.GetTexDataAsAlpha8(&pixels, &width, &height);
    const std::string valid = valid_utf8(text);
    bool drawn = pixels != nullptr && valid.size() == text.size();
    for (auto it = valid.begin(); drawn && it != valid.end();) {
        const uint32_t code_point = utf8::unchecked::next(it);
        drawn = code_point <= 0xFFFF && fonts.Fonts[0]->FindGlyphNoFallback(static_cast<ImWchar>(code_point));
    }
    ImGui::DestroyContext(context);
    return drawn;
}

} // namespace platform::detail
