/*
 * The rendering application. Its base creators build the logs, file system, loader, window and
 * input managers. It then picks a video mode from the saved settings, the settings dialog or a
 * default. Each Update advances and places a separate cursor scene, calls back textures that have
 * become ready, and runs the load passes under a time budget, driving the loading start, progress
 * and finish hooks. The texture queue and loading_start_stamp are file-wide: Update drains and
 * times them, and the destructor drops them. change_cursor loads the cursor scene through
 * load_root, render_scene draws it, and mouse clicks seen in OnWindowMessage set which part of a
 * click-driven cursor's animation plays.
 */
#include "vadu/lib3d/app/application.h"

#include <cmath>
#include <string_view>

#include "platform/clock.h"
#include "platform/window.h"
#include "vadu/exception.h"
#include "vadu/filesystem.h"
#include "vadu/font/text.h"
#include "vadu/input_windows.h"
#include "vadu/log.h"
#include "vadu/lib3d/app/video_settings.h"
#include "vadu/lib3d/hard/render_list.h"
#include "vadu/lib3d/material/atlas.h"
#include "vadu/lib3d/material/texture.h"
#include "vadu/lib3d/material/texture_handle.h"
#include "vadu/lib3d/material/texture_sequence.h"
#include "vadu/lib3d/model/model.h"
#include "vadu/lib3d/node/registry.h"
#include "vadu/resource_loader.h"
#include "vadu/threads.h"
#include "vadu/time.h"
#include "vadu/view_fit.h"
#include "vadu/xml_reader.h"

namespace vadu::lib3d {

namespace {

// "load() failed", with what the reader refused when it refused something.
String load_failure(const xml::StreamResource& resource)
{
    // An empty problem gives the bare message, so the text never ends in a dangling colon.
    const String& problem = resource.get_problem();
    return problem.empty() ? String("load() failed") : String("load() failed: ") + problem;
}

// The tick count at which pending work was first seen; 0 while none is being timed.
int64_t loading_start_stamp = 0;

// Owns the handle until its callback has run; the callback is called once, with the handle, after
// is_ready turns true.
struct PendingTexture {
    std::unique_ptr<material::TextureHandle> handle;
    std::function<void(material::TextureHandle&)> callback;
};

// Made on first use.
std::unique_ptr<std::vector<PendingTexture>>& pending_textures()
{
    // Stays null until the first notify_when_texture_ready call. The destructor resets it, and a
    // later call then makes a fresh vector.
    static std::unique_ptr<std::vector<PendingTexture>> queue;
    return queue;
}

// Called once per Update. It calls and removes each ready entry and keeps the order of the ones
// still waiting.
void run_texture_notifications()
{
    auto& queue = pending_textures();
    if (!queue)
        return;
    // By index: a callback may queue more.
    for (size_t i = 0; i < queue->size();) {
        // After an erase, i is not advanced, because the next entry has slid into slot i. Entries
        // a callback appends are checked in the same sweep.
        PendingTexture& entry = (*queue)[i];
        if (!entry.handle || !entry.handle->is_ready()) {
            ++i;
            continue;
        }
        // Moved out before the erase, so the callback runs on a local entry that stays valid even
        // if the callback's own push_back reallocates the vector.
        PendingTexture ready = std::move(entry);
        queue->erase(queue->begin() + static_cast<std::ptrdiff_t>(i));
        // An empty callback has nothing to be told.
        if (ready.callback)
            ready.callback(*ready.handle);
    }
}

} // namespace

// A null handle is dropped without calling the callback. A handle that is already ready is still
// only called back from the next Update.
void notify_when_texture_ready(std::unique_ptr<material::TextureHandle> handle,
                               std::function<void(material::TextureHandle&)> callback)
{
    if (!handle)
        return;
    auto& queue = pending_textures();
    if (!queue)
        queue = std::make_unique<std::vector<PendingTexture>>();
    queue->push_back({std::move(handle), std::move(callback)});
}

// 0 before anything has been queued and after the application is destroyed.
size_t get_pending_texture_notification_count()
{
    const auto& queue = pending_textures();
    return queue ? queue->size() : 0;
}

// Update runs these in this order and again each frame. Each gets the frame's start ticks and
// budget and returns how much of its work is still pending.
std::vector<Application::LoadPass> Application::get_default_load_passes()
{
    return {
        &material::load_texture_simple_reps,
        &material::load_texture_atlas_reps,
        &material::load_texture_reflection_reps,
        &material::load_texture_sequence_frames,
        &material::load_texture_sequence_frame_reps,
        &model::load_models,
        &model::load_models_in_hardware,
    };
}

// Built once. A table [A, ParticlesEmitter, B] becomes [A, ParticlesEmitter, Text, B]; a table
// without "ParticlesEmitter" gets no Text entry.
std::span<const node::NodeTypeEntry> Application::get_engine_node_types()
{
    // The text node lives above the scene graph, whose table therefore lacks it: it takes
    // its place after the particle emitter here, where both are known.
    static const std::vector<node::NodeTypeEntry> types = [] {
        std::vector<node::NodeTypeEntry> all;
        for (const node::NodeTypeEntry& entry : node::get_engine_node_types()) {
            all.push_back(entry);
            if (std::string_view(entry.type_name) == "ParticlesEmitter")
                all.push_back({"Text", &node::create_node_of_type<node::Text>});
        }
        return all;
    }();
    return types;
}

// Only the most-derived constructor calls this, and registered_node_types_ records it so the
// matching unregister runs exactly once.
void Application::register_engine_node_types()
{
    node::register_node_types(get_engine_node_types());
}

void Application::unregister_engine_node_types()
{
    node::unregister_node_types(get_engine_node_types());
}

// A constructor that throws gets no destructor call, so the catch below undoes the node
// registration and fixed stepping before rethrowing.
Application::Application(const String& name, const String& command_line, bool most_derived)
    : logs::Creator(String()),
      filesystem::Creator(filesystem::create_default_file_system),
      resource::ActiveMultithreaded::Creator(),
      animate::Soul::Creator(),
      DictionaryHolder::Creator(),
      WindowCreator(512, 384, true),
      hard::Manager::Creator(),
      TrueText::TextLibrary::Creator(),
      vadu::Application(name),
      load_passes_(get_default_load_passes()),
      cursor_root_(std::make_unique<node::LoadingRoot>(Atom("lib3d::Application::cursor_root"))),
      cursor_animation_(std::make_unique<animate::PrimitiveAnimation>())
{
    static const char function[] = "vadu::lib3d::Application::Application";
    // Remembered so that the catch and the destructor switch fixed stepping off only when it was
    // switched on here.
    if (platform::fixed_step_wanted(platform::is_headless())) {
        fixed_step_ = true;
        platform::set_fixed_step(true);
    }
    if (most_derived) {
        register_engine_node_types();
        registered_node_types_ = true;
    }
    try {
        loading_start_stamp = 0;
        const platform::WindowHandle window = get_window().window;
        // "-nofullscreen" may appear anywhere in the command line, and it makes every adapter
        // select its window-mode row.
        if (command_line.find("-nofullscreen") != String::npos) {
            for (hard::Hardware* hardware : hard::Manager::get_hardwares())
                hardware->select_row("Fullscreen", "No (Window mode)");
        }

        // One settings file per application name, under the local application-data folder.
        video_settings_path_ = filesystem::String(String("%local_appdata%/") + name, true) + "/videosettings.ini";
        hardware_ = hard::VideoSettings::load(video_settings_path_);
        hard::VideoSettings::set_chosen_hardware(hardware_);

        // Exact match, unlike "-nofullscreen": the whole command line must be "settings".
        if (command_line == "settings")
            run_settings_dialog();

        // Falls back to the default when nothing was saved or when the saved mode cannot be set on
        // this window.
        if (!hardware_ || !hardware_->set_mode(window))
            hardware_ = hard::VideoSettings::choose_default(window);
        if (!hardware_)
            throw Gluck(function, "Could not create desired videomode");
        loading_shown_ = 0;
    } catch (...) {
        if (registered_node_types_)
            unregister_engine_node_types();
        if (fixed_step_)
            platform::set_fixed_step(false);
        throw;
    }
}

// The cursor pointers are cleared before cursor_root_, which owns the nodes they point into. The
// mode is stopped before the chosen hardware is cleared.
Application::~Application()
{
    cursor_node_ = nullptr;
    camera_ = nullptr;
    cursor_root_.reset();
    if (hardware_) {
        hardware_->stop_mode();
        hardware_ = nullptr;
    }
    if (hard::VideoSettings::get_chosen_hardware())
        hard::VideoSettings::set_chosen_hardware(nullptr);
    cursor_animation_.reset();
    // The handles hold textures of the device manager, which goes with the application.
    pending_textures().reset();
    // A later Application then starts with no loading being timed.
    loading_start_stamp = 0;
    if (registered_node_types_)
        unregister_engine_node_types();
    if (fixed_step_)
        platform::set_fixed_step(false);
}

// A cursor that is not click-driven loops all the time. A click-driven one plays only while
// click_time_ <= click_end_time_ and otherwise holds at that end's phase. With a 2 s animation, a
// press sets the window 0 to 1 s, so the first half plays and then holds at phase 0.5; a release
// sets 1 to 2 s, so the second half plays and then holds at phase 1.
void Application::advance_cursor_animation(double seconds)
{
    if (!click_driven_) {
        cursor_animation_->advance_looped(seconds);
        return;
    }
    click_time_ += seconds;
    if (click_time_ <= click_end_time_)
        cursor_animation_->advance_looped(seconds);
    else
        cursor_animation_->set_phase(cursor_duration_ > 0.0 ? click_end_time_ / cursor_duration_ : 0.0);
}

// Moves the cursor node to where the pointer lies in the cursor camera's view and keeps its z.
// Because of the early return, the mouse is only given the client size while a cursor scene is
// loaded.
void Application::track_cursor()
{
    if (!camera_ || !cursor_node_)
        return;
    const platform::WindowHandle window = get_window().window;
    const platform::Point point = platform::screen_to_client(window, platform::get_cursor_pos());
    const platform::Rect client = platform::get_client_rect(window);
    const int32_t width = client.right - client.left;
    const int32_t height = client.bottom - client.top;
    input::hard::windows::mouse_set_client_size(height, width);
    // A minimised window has no client area to map the pointer into.
    if (width <= 0 || height <= 0)
        return;

    // Across the frame's view of the scene, which a frame of another shape than the
    // layout widens (see view_fit.h).
    const view::Extent extent = view::frame_extent(width, height);
    // fx is 0 to 1 across the client area, stretched about its centre by the extent. With width
    // 800 and x 600, fx is 0.75 at extent 1 and 0.8 at extent 1.2.
    const double fx = (static_cast<double>(point.x) / width - 0.5) * extent.x + 0.5;
    const double fy = (static_cast<double>(point.y) / height - 0.5) * extent.y + 0.5;
    const math::Vector3 position = cursor_node_->get_position();
    const double z = position.z;
    double aspect = 1.0;
    double fov = 1.0;
    const bool has_aspect = camera_->get_attribute(Atom("Aspect"), aspect);
    const bool has_fov = camera_->get_attribute(Atom("Fov"), fov);
    double x = 0.0;
    double y = 0.0;
    // Either attribute makes this a perspective view, and a missing one keeps its 1.0 default.
    // With z 10, fx 0.75, fov pi/2 (t 1) and aspect 1, x = 2*10*0.25/1 = 5.
    if (has_aspect || has_fov) {
        const double t = std::tan(fov * 0.5);
        // A camera without a view angle or width shows no plane to place the cursor in.
        if (t == 0.0 || aspect == 0.0)
            return;
        x = 2.0 * z * (fx - 0.5) / (t * aspect);
        y = 2.0 * z * (fy - 0.5) / t;
    } else {
        double view_width = 0.0;
        double view_height = 0.0;
        // An orthographic camera without Width or Height leaves it at 0, which pins the cursor to
        // the centre on that axis.
        camera_->get_attribute(Atom("Width"), view_width);
        camera_->get_attribute(Atom("Height"), view_height);
        x = (fx - 0.5) * view_width;
        y = (0.5 - fy) * view_height;
    }
    // Set only on a change, so a still pointer causes no position update.
    const math::Vector3 moved{static_cast<float>(x), static_cast<float>(y), position.z};
    if (!(moved == position))
        cursor_node_->set_position(moved);
}

// Shows the loading state at once instead of waiting for loading_delay_.
void Application::enter_loading_state()
{
    // At least one load counts as pending, so the next frame step that finds none ends the
    // state again.
    pending_maximum_ = std::max(pending_maximum_, 1);
    // on_loading_start fires only once per loading state, however often this is called.
    if (!loading_shown_) {
        loading_shown_ = 1;
        on_loading_start();
    }
}

// Cursor and texture callbacks run before the load passes, and the base Update runs last, after
// the loading hooks.
bool Application::Update(double seconds)
{
    advance_cursor_animation(seconds);
    track_cursor();
    run_texture_notifications();

    const int64_t start_ticks = time::get_ticks();
    // Each pass gets this budget along with start_ticks; a smaller one applies while the loading
    // state is shown.
    const double budget = loading_shown_ ? 0.1 : 1.0;
    // In frame time every pass waits first for the files the loader has queued: what a
    // pass finds ready, and so the order in which textures are made (which orders sprites
    // of equal depth), must not depend on how far the loader's thread has come.
    auto run_passes = [&] {
        int32_t count = 0;
        for (const LoadPass& pass : load_passes_) {
            if (fixed_step_)
                wait_for_loader();
            if (pass)
                count += pass(start_ticks, budget);
        }
        return count;
    };
    // Outside fixed stepping, unfinished work simply waits for the next frame.
    int32_t pending = run_passes();
    // Nothing waits for a later frame either: a few rounds, as a loaded file may ask for
    // more (an atlas for its picture).
    for (int round = 0; fixed_step_ && pending != 0 && round < 16; ++round) {
        if (!wait_for_loader())
            break;
        pending = run_passes();
    }

    // The first frame with pending work only stamps the time. A later frame shows the loading
    // state once more than loading_delay_ milliseconds have passed; with 500, that is the first
    // frame after 0.5 s.
    if (!loading_shown_ && pending != 0) {
        if (loading_start_stamp == 0) {
            loading_start_stamp = time::get_ticks();
        } else {
            const float elapsed =
                static_cast<float>(static_cast<double>(time::get_ticks() - loading_start_stamp) * time::get_tick_period());
            if (static_cast<float>(loading_delay_) / 1000.0f < elapsed) {
                loading_shown_ = 1;
                on_loading_start();
            }
        }
    }

    // pending_maximum_ is the largest pending count seen in this loading state. With a maximum of
    // 40 and 10 pending, progress is 0.75. While shown, each frame also sleeps 20 ms.
    pending_maximum_ = std::max(pending_maximum_, pending);
    if (loading_shown_ && pending_maximum_ != 0) {
        on_loading_progress(static_cast<double>(pending_maximum_ - pending) / pending_maximum_);
        threads::sleep(20);
    }

    // The state ends on the first frame with nothing pending. The stamp, the maximum and the shown
    // flag are all reset, so the next load is timed afresh.
    if (pending_maximum_ != 0 && pending == 0) {
        loading_start_stamp = 0;
        if (loading_shown_) {
            loading_shown_ = 0;
            on_loading_finish();
        }
        pending_maximum_ = 0;
    }

    return vadu::Application::Update(seconds);
}

// Polls up to 30000 times with 1 ms sleeps. It returns false when there is no loader or the loader
// never goes idle, which ends Update's extra rounds.
bool Application::wait_for_loader()
{
    resource::ActiveMultithreadedLoader* loader = resource::ActiveMultithreadedLoader::get();
    if (!loader)
        return false;
    // A file that takes longer than this is left to later frames.
    for (int waited = 0; waited < 30000; ++waited) {
        if (loader->is_idle())
            return true;
        threads::sleep(1);
    }
    return false;
}

// Draws the cursor scene through its own camera. It draws nothing until change_cursor has loaded a
// camera and a mode exists.
void Application::render_scene(hard::RenderTargetBase& target)
{
    if (!camera_ || !hardware_)
        return;
    hard::RenderList list;
    camera_->prepare_render(*hardware_, list);
    // The cursor is never culled against the view.
    list.culling = 0;
    hardware_->render(list, target);
}

// Loads path.scene into root and returns its camera named camera_name. It also loads path.anim and
// binds it to root when an animation is given. Every failure throws GluckBadResource naming the
// file, except that a null root returns nullptr.
node::Camera* Application::load_root(node::LoadingRoot* root, animate::PrimitiveAnimation* animation,
                                     const filesystem::String& path, const Atom& camera_name)
{
    static const char function[] = "vadu::lib3d::Application::load_root";
    if (!root)
        return nullptr;

    const filesystem::String scene_path = path + ".scene";
    {
        std::unique_ptr<Stream> stream = filesystem::open(scene_path);
        xml::StreamResource resource(stream.get(), scene_path);
        xml::Root bound(*root, "Scene");
        if (!stream || !resource.load(bound))
            throw GluckBadResource(function, load_failure(resource), scene_path);
    }

    node::Camera* camera = nullptr;
    // The first camera with the name wins.
    for (node::Camera* candidate : root->get_cameras()) {
        if (candidate->get_name() == camera_name) {
            camera = candidate;
            break;
        }
    }
    if (!camera)
        throw GluckBadResource(function, "Camera not found", scene_path);
    if (!animation)
        return camera;

    const filesystem::String animation_path = path + ".anim";
    std::unique_ptr<Stream> stream = filesystem::open(animation_path);
    xml::StreamResource resource(stream.get(), animation_path);
    xml::Root bound(*animation, "Animation");
    if (!stream || !resource.load(bound))
        throw GluckBadResource(function, load_failure(resource), animation_path);
    animation->bind(root, false);
    return camera;
}

// The same path does nothing, even when click_driven differs. An empty path leaves no camera and
// no cursor node, so tracking and drawing stop.
void Application::change_cursor(const filesystem::String& path, bool click_driven)
{
    if (path == cursor_path_)
        return;
    cursor_path_ = path;
    click_driven_ = click_driven ? 1 : 0;
    camera_ = nullptr;
    cursor_node_ = nullptr;
    cursor_root_->delete_children();
    cursor_animation_ = std::make_unique<animate::PrimitiveAnimation>();
    cursor_duration_ = 0.0;
    if (!path.empty()) {
        camera_ = load_root(cursor_root_.get(), cursor_animation_.get(), path, Atom("Camera"));
        cursor_node_ = cursor_root_->find_child(Atom("Cursor"), true);
        if (!cursor_node_)
            throw GluckBadResource("vadu::lib3d::Application::change_cursor", "Cursor node not found",
                                   path + ".scene");
    }
    const float speed = static_cast<float>(cursor_animation_->get_speed());
    // The length divided by the speed gives the duration in seconds; a speed of 0 gives 0, which
    // makes click phases hold at 0.
    cursor_duration_ = speed != 0.0f ? cursor_animation_->get_length() / speed : 0.0;
}

// Every message also reaches the base handler, except a close request that OnCloseRequest refuses.
int32_t Application::OnWindowMessage(uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    namespace wm = platform::wm;
    switch (message) {
    case wm::DISPLAYCHANGE:
    case wm::SIZE: {
        // A SIZE message counts only as a restore, while DISPLAYCHANGE always counts. The windowed
        // client area is then refitted to the desktop and centred, except during a placement
        // change.
        if (message == wm::SIZE && wparam != platform::SIZE_RESTORED)
            break;
        Window& record = get_window();
        if (!record.changing_placement && !record.full_screen && record.client_width > 0 &&
            record.client_height > 0) {
            platform::FitWindowSizeToDesktop(record, record.client_width, record.client_height);
            platform::CenterWindow(record);
        }
        break;
    }
    case wm::ACTIVATE:
        // The low word of wparam carries the activation state.
        switch (wparam & 0xFFFF) {
        case platform::WA_INACTIVE:
            OnDeactivate();
            break;
        case platform::WA_ACTIVE:
        case platform::WA_CLICKACTIVE:
            OnActivate();
            break;
        default:
            break;
        }
        break;
    case wm::CLOSE:
        // Written before the request is answered, which may wait for the player: the log
        // then tells that the request arrived, however long the answer takes.
        logs::note("The window was asked to close\n");
        // Returning 1 here keeps the close request from reaching the base handler.
        if (!OnCloseRequest())
            return 1;
        break;
    case wm::SYSCOMMAND:
        // SC_ values are compared with the low four bits of wparam cleared.
        if ((wparam & 0xFFF0) == platform::SC_MINIMIZE)
            OnDeactivate();
        break;
    case wm::LBUTTONDOWN:
    case wm::LBUTTONDBLCLK:
        // A press plays the first half of a click-driven cursor and a release plays the second
        // (see advance_cursor_animation).
        click_time_ = 0.0;
        click_end_time_ = cursor_duration_ * 0.5;
        break;
    case wm::LBUTTONUP:
        click_time_ = cursor_duration_ * 0.5;
        click_end_time_ = cursor_duration_;
        break;
    default:
        break;
    }
    return vadu::Application::OnWindowMessage(message, wparam, lparam);
}

} // namespace vadu::lib3d
