// Xlib's header defines words such as None, Bool, Status and Window as macros and types:
// this file is compiled alone (platform/CMakeLists.txt) and includes nothing of the
// window layer's.

#include "platform/sdl/x11_events.h"

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/extensions/XInput2.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace platform::sdl {
namespace {

// Xlib is SDL's to load: the few calls needed here come from the library SDL loaded.
struct Xlib {
    using Predicate = Bool (*)(Display*, XEvent*, XPointer);
    Atom (*intern_atom)(Display*, const char*, Bool) = nullptr;
    Bool (*check_if_event)(Display*, XEvent*, Predicate, XPointer) = nullptr;
    Status (*send_event)(Display*, Window, Bool, long, XEvent*) = nullptr;
    int (*flush)(Display*) = nullptr;
    int (*get_input_focus)(Display*, Window*, int*) = nullptr;
    int (*get_window_property)(Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*, unsigned long*,
                               unsigned long*, unsigned char**) = nullptr;
    Status (*get_window_attributes)(Display*, Window, XWindowAttributes*) = nullptr;
    int (*free)(void*) = nullptr;
    XErrorHandler (*set_error_handler)(XErrorHandler) = nullptr;
    // For the connection that hears presses.
    Display* (*open_display)(const char*) = nullptr;
    int (*close_display)(Display*) = nullptr;
    Bool (*query_extension)(Display*, const char*, int*, int*, int*) = nullptr;
    int (*sync)(Display*, Bool) = nullptr;
    int (*pending)(Display*) = nullptr;
    int (*next_event)(Display*, XEvent*) = nullptr;
    Bool (*get_event_data)(Display*, XGenericEventCookie*) = nullptr;
    void (*free_event_data)(Display*, XGenericEventCookie*) = nullptr;
    int (*select_input)(Display*, Window, long) = nullptr;
    Bool (*query_pointer)(Display*, Window, Window*, Window*, int*, int*, int*, int*, unsigned int*) = nullptr;
    // XInput 2, from its own library.
    Status (*xi_query_version)(Display*, int*, int*) = nullptr;
    int (*xi_select_events)(Display*, Window, XIEventMask*, int) = nullptr;

    bool complete() const
    {
        return intern_atom && check_if_event && send_event && flush && get_input_focus && get_window_property &&
               get_window_attributes && free && set_error_handler;
    }
    bool hears_presses() const
    {
        return open_display && close_display && query_extension && sync && pending && next_event && get_event_data &&
               free_event_data && select_input && query_pointer && xi_query_version && xi_select_events;
    }
};

template <class Function>
void find(void* library, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(dlsym(library, name));
}

const Xlib& xlib()
{
    static const Xlib calls = [] {
        Xlib found;
        void* library = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
        if (!library)
            return found;
        find(library, "XInternAtom", found.intern_atom);
        find(library, "XCheckIfEvent", found.check_if_event);
        find(library, "XSendEvent", found.send_event);
        find(library, "XFlush", found.flush);
        find(library, "XGetInputFocus", found.get_input_focus);
        find(library, "XGetWindowProperty", found.get_window_property);
        find(library, "XGetWindowAttributes", found.get_window_attributes);
        find(library, "XFree", found.free);
        find(library, "XSetErrorHandler", found.set_error_handler);
        find(library, "XOpenDisplay", found.open_display);
        find(library, "XCloseDisplay", found.close_display);
        find(library, "XQueryExtension", found.query_extension);
        find(library, "XSync", found.sync);
        find(library, "XPending", found.pending);
        find(library, "XNextEvent", found.next_event);
        find(library, "XGetEventData", found.get_event_data);
        find(library, "XFreeEventData", found.free_event_data);
        find(library, "XSelectInput", found.select_input);
        find(library, "XQueryPointer", found.query_pointer);
        // SDL holds the library for as long as its video runs.
        dlclose(library);
        // SDL loads XInput 2's library where it uses it; where it does not, it is loaded
        // here, and stays for the program's life.
        if (void* xi = dlopen("libXi.so.6", RTLD_LAZY)) {
            find(xi, "XIQueryVersion", found.xi_query_version);
            find(xi, "XISelectEvents", found.xi_select_events);
        }
        return found;
    }();
    return calls;
}

// The pointer as the server has it now, asked on the connection given about the screen the
// window is on: its place, none while it is on another of the display's screens, and which
// of its buttons are held (X's button mask, told wherever the pointer is).
struct PointerState {
    std::optional<ScreenPoint> at;
    unsigned int buttons = 0;
};

PointerState pointer_state(Display* display, Window window)
{
    Window root = None;
    Window child = None;
    int x = 0;
    int y = 0;
    int in_x = 0;
    int in_y = 0;
    PointerState state;
    if (xlib().query_pointer(display, window, &root, &child, &x, &y, &in_x, &in_y, &state.buttons))
        state.at = ScreenPoint{x, y};
    return state;
}

std::optional<ScreenPoint> pointer_on_screen(Display* display, Window window)
{
    return pointer_state(display, window).at;
}

// The X connection and window of an SDL window under X.
std::optional<std::pair<Display*, Window>> x_of(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return std::nullopt;
    return std::pair{info.info.x11.display, info.info.x11.window};
}

// Held while the watching thread is in Xlib. SDL shows its box from a child it forks,
// which must not start as a copy taken while that thread was halfway through a call and
// held Xlib's locks: a fork waits for the call to end.
std::mutex& xlib_in_use()
{
    static std::mutex mutex;
    static const bool guarded = [] {
        pthread_atfork([] { mutex.lock(); }, [] { mutex.unlock(); }, [] { mutex.unlock(); });
        return true;
    }();
    (void)guarded;
    return mutex;
}

// The watch asks about other programs' windows (the box is one), which may be gone by the
// time X reads the question. X then answers with an error, which Xlib hands to one handler
// for the whole program, and SDL's ends the program. While the watch runs, an error of its
// own thread's questions means "no such window"; any other goes on to the handler before.
// The handler stands for the watch's whole life, not around each question: X reports an
// error when Xlib next reads from the connection, after the call that asked has returned,
// and on SDL's connection possibly to another thread's call; a handler put back in between
// would end the program over a window that went.
//
// These are one set for the program: one watch lives at a time (watch_lives).
XErrorHandler earlier_error_handler = nullptr;
Display* watched_display = nullptr;
std::thread::id watching_thread;
// The watch's own connection, whose every error is the watch's.
Display* heard_display = nullptr;
// Also held while x_window_on_screen asks, with a handler of its own.
std::atomic<bool> watch_lives{false};

int pass_on_errors_but_the_watch_s(Display* display, XErrorEvent* error)
{
    if ((display == watched_display && std::this_thread::get_id() == watching_thread) ||
        (display != nullptr && display == heard_display))
        return 0;
    return earlier_error_handler ? earlier_error_handler(display, error) : 0;
}

// The connection that x_window_on_screen asks on, while it asks: its errors are answers.
Display* asking_display = nullptr;
XErrorHandler handler_before_asking = nullptr;

int pass_on_errors_but_the_asking_s(Display* display, XErrorEvent* error)
{
    if (display != nullptr && display == asking_display)
        return 0;
    return handler_before_asking ? handler_before_asking(display, error) : 0;
}

} // namespace

uint64_t x_window_of(SDL_Window* window)
{
    const auto x = x_of(window);
    return x ? static_cast<uint64_t>(x->second) : 0;
}

std::optional<ScreenPoint> x_pointer_now(SDL_Window* window)
{
    const auto x = xlib().query_pointer ? x_of(window) : std::nullopt;
    return x ? pointer_on_screen(x->first, x->second) : std::nullopt;
}

std::optional<bool> x_button_held(SDL_Window* window, unsigned int button)
{
    const auto x = xlib().query_pointer && button >= 1 && button <= 5 ? x_of(window) : std::nullopt;
    if (!x)
        return std::nullopt;
    // Button1Mask is bit 8, and each next button's the next bit.
    return (pointer_state(x->first, x->second).buttons & (Button1Mask << (button - 1))) != 0;
}

bool x_window_on_screen(uint64_t window)
{
    const Xlib& x = xlib();
    if (window == 0 || !x.complete() || !x.open_display || !x.close_display || !x.sync)
        return false;
    Display* display = x.open_display(nullptr);
    if (!display)
        return false;
    // The handler is the program's one: no watch may hold it meanwhile.
    if (watch_lives.exchange(true)) {
        x.close_display(display);
        return false;
    }
    asking_display = display;
    handler_before_asking = x.set_error_handler(&pass_on_errors_but_the_asking_s);
    XWindowAttributes attributes;
    const bool on_screen = x.get_window_attributes(display, static_cast<Window>(window), &attributes) &&
                           attributes.map_state == IsViewable;
    // Every answer, an error's too, is in before the handler goes.
    x.sync(display, False);
    x.set_error_handler(handler_before_asking);
    asking_display = nullptr;
    handler_before_asking = nullptr;
    watch_lives = false;
    x.close_display(display);
    return on_screen;
}

void take_window_system_events()
{
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

StampedInput stamped_input(const SDL_Event& event, uint32_t* server_time)
{
    if (event.type != SDL_SYSWMEVENT || !event.syswm.msg || event.syswm.msg->subsystem != SDL_SYSWM_X11)
        return StampedInput::none;
    const XEvent& x = event.syswm.msg->msg.x11.event;
    // X's times are 32-bit milliseconds, carried in a wider type.
    switch (x.type) {
    case ButtonPress:
    case ButtonRelease:
        *server_time = static_cast<uint32_t>(x.xbutton.time);
        // Buttons 4 to 7 are the wheel's turns, no press SDL hands on.
        if (x.xbutton.button >= 4 && x.xbutton.button <= 7)
            return StampedInput::other;
        return x.type == ButtonPress ? StampedInput::press : StampedInput::release;
    case MotionNotify:
        *server_time = static_cast<uint32_t>(x.xmotion.time);
        return StampedInput::other;
    case KeyPress:
    case KeyRelease:
        *server_time = static_cast<uint32_t>(x.xkey.time);
        return x.type == KeyPress ? StampedInput::key : StampedInput::other;
    case EnterNotify:
    case LeaveNotify:
        *server_time = static_cast<uint32_t>(x.xcrossing.time);
        return StampedInput::other;
    default:
        return StampedInput::none;
    }
}

struct BoxWatch::Watching {
    Display* display = nullptr;
    Window window = 0;
    Window root = 0;
    Atom protocols = 0;
    Atom ping = 0;
    Atom client_list = 0;
    Atom active_window = 0;
    // A connection of the watch's own on which XInput 2 hands it every press made on the
    // display (raw events, which reach a client that asks at the root window whatever
    // window has the pointer or the keyboard, grabbed or not), and the root window tells it
    // of the windows made and gone meanwhile, the box among them; all in the order the
    // server made them. Null where it cannot.
    Display* presses = nullptr;
    int xinput = 0;
    // What was heard on it, while the fork guard is held (xlib_in_use). The windows made on
    // the screen (children of the root window, as a window manager's) while the watch
    // lives: the box among them, made after the watch began. Whether one of them went: the
    // box answered. Where the pointer is, while it stands on one of them (a press heard
    // late is placed by it, not where the pointer is by then). The last press before the
    // box went, and the last one heard.
    std::vector<Window> made;
    bool gone = false;
    std::optional<ScreenPoint> pointer;
    BoxAnswer before_going;
    BoxAnswer last_heard;
    // Wakes the thread to end it; the thread also wakes for what the connection hears.
    int wake[2] = {-1, -1};
    std::mutex mutex;
    std::condition_variable started;
    bool running = false;
    bool stopping = false;
    std::thread thread;

    ~Watching()
    {
        for (const int end : wake)
            if (end >= 0)
                close(end);
    }

    static Bool is_ping(Display*, XEvent* event, XPointer self)
    {
        const auto* watching = reinterpret_cast<const Watching*>(self);
        return event->type == ClientMessage && event->xclient.window == watching->window &&
               event->xclient.message_type == watching->protocols && event->xclient.format == 32 &&
               static_cast<Atom>(event->xclient.data.l[0]) == watching->ping;
    }

    // As SDL answers a ping: the same message, sent back to the root window. SDL made the
    // display safe for threads (XInitThreads) before it opened it.
    void answer_pings()
    {
        if (ping == None)
            return;
        const Xlib& x = xlib();
        XEvent event;
        while (x.check_if_event(display, &event, &Watching::is_ping, reinterpret_cast<XPointer>(this))) {
            event.xclient.window = root;
            x.send_event(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        }
    }

    // The windows a window property of a window lists (at most `most`); none when it lists
    // none, or the window is gone. Xlib hands out 32-bit values as longs.
    std::vector<Window> windows_in(Window of, Atom property, long most) const
    {
        const Xlib& x = xlib();
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        std::vector<Window> windows;
        if (x.get_window_property(display, of, property, 0, most, False, XA_WINDOW, &type, &format, &count, &after,
                                  &data) == Success &&
            data && type == XA_WINDOW && format == 32) {
            const auto* listed = reinterpret_cast<const unsigned long*>(data);
            windows.assign(listed, listed + count);
        }
        if (data)
            x.free(data);
        return windows;
    }

    // The window a window belongs to (WM_TRANSIENT_FOR); None when it belongs to none, or
    // is gone.
    Window owner_of(Window candidate) const
    {
        const std::vector<Window> owner = windows_in(candidate, XA_WM_TRANSIENT_FOR, 1);
        return owner.size() == 1 ? owner.front() : None;
    }

    // The box standing in front of the game's window: a window the window manager manages,
    // on the screen, that belongs to the game's window. None when there is none (yet).
    Window box() const
    {
        for (const Window client : windows_in(root, client_list, 1024)) {
            XWindowAttributes attributes;
            if (client != window && owner_of(client) == window &&
                xlib().get_window_attributes(display, client, &attributes) && attributes.map_state == IsViewable)
                return client;
        }
        return None;
    }

    // The game's window took the focus while the box stands (the player clicked it): the
    // window manager is asked to hand it to the box, as the application asks for its own
    // windows. Before the box is on the screen, and once it has gone, there is no box.
    void keep_the_focus_on_the_box()
    {
        if (client_list == None || active_window == None)
            return;
        const Xlib& x = xlib();
        Window focus = None;
        int revert_to = 0;
        x.get_input_focus(display, &focus, &revert_to);
        if (focus != window)
            return;
        const Window shown = box();
        if (shown == None)
            return;
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = shown;
        event.xclient.message_type = active_window;
        event.xclient.format = 32;
        // Asked by the application (not a task bar), now, from the window that has the focus.
        event.xclient.data.l[0] = 1;
        event.xclient.data.l[1] = CurrentTime;
        event.xclient.data.l[2] = static_cast<long>(window);
        x.send_event(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    }

    // Opens the connection that hears presses and the windows made and gone; none where X
    // has no XInput 2.1. Done before the box is made: the box's making is heard.
    void listen_to_presses()
    {
        const Xlib& x = xlib();
        if (!x.hears_presses())
            return;
        presses = x.open_display(DisplayString(display));
        if (!presses)
            return;
        heard_display = presses;
        int event = 0;
        int error = 0;
        int major = 2;
        int minor = 1;
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
        XISetMask(bits, XI_RawKeyPress);
        XISetMask(bits, XI_RawButtonPress);
        if (!x.query_extension(presses, "XInputExtension", &xinput, &event, &error) ||
            x.xi_query_version(presses, &major, &minor) != Success || major < 2 || (major == 2 && minor < 1) ||
            x.xi_select_events(presses, DefaultRootWindow(presses), &mask, 1) != Success) {
            x.close_display(presses);
            presses = nullptr;
            heard_display = nullptr;
            return;
        }
        x.select_input(presses, DefaultRootWindow(presses), SubstructureNotifyMask);
        x.sync(presses, False);
    }

    bool was_made(Window candidate) const
    {
        return std::find(made.begin(), made.end(), candidate) != made.end();
    }

    // Where the pointer is now, on the screen; none when X does not say.
    std::optional<ScreenPoint> pointer_now() const { return pointer_on_screen(presses, DefaultRootWindow(presses)); }

    // A press: its kind, X's time of it, and for a button where the pointer pressed.
    void heard_press(XGenericEventCookie& cookie)
    {
        const Xlib& x = xlib();
        if (cookie.extension != xinput || !x.get_event_data(presses, &cookie))
            return;
        const auto* raw = static_cast<const XIRawEvent*>(cookie.data);
        BoxAnswer heard;
        if (cookie.evtype == XI_RawKeyPress)
            heard.by = BoxAnswer::By::key;
        // Buttons 4 to 7 are the wheel's turns, which answer nothing.
        else if (cookie.evtype == XI_RawButtonPress && (raw->detail < 4 || raw->detail > 7))
            heard.by = BoxAnswer::By::button;
        heard.server_time = static_cast<uint32_t>(raw->time);
        x.free_event_data(presses, &cookie);
        if (heard.by == BoxAnswer::By::unknown)
            return;
        if (heard.by == BoxAnswer::By::button)
            heard.at = pointer ? pointer : pointer_now();
        last_heard = heard;
        if (!gone)
            before_going = heard;
    }

    // Hears what the server made since the last look, in its order.
    void hear()
    {
        if (!presses)
            return;
        const Xlib& x = xlib();
        while (x.pending(presses) > 0) {
            XEvent event;
            x.next_event(presses, &event);
            switch (event.type) {
            case CreateNotify: {
                const XCreateWindowEvent& created = event.xcreatewindow;
                if (created.parent != DefaultRootWindow(presses) || created.override_redirect)
                    break;
                // Its going, and the pointer on it, are heard from now on.
                made.push_back(created.window);
                x.select_input(presses, created.window,
                               StructureNotifyMask | EnterWindowMask | LeaveWindowMask | PointerMotionMask);
                break;
            }
            case UnmapNotify:
                // A program that takes its window off the screen tells the root window so
                // (a real unmap may be a window manager's, framing the window).
                gone = gone || (event.xunmap.send_event && was_made(event.xunmap.window));
                break;
            case DestroyNotify:
                gone = gone || was_made(event.xdestroywindow.window);
                break;
            case MotionNotify:
                pointer = ScreenPoint{event.xmotion.x_root, event.xmotion.y_root};
                break;
            case EnterNotify:
                pointer = ScreenPoint{event.xcrossing.x_root, event.xcrossing.y_root};
                break;
            case LeaveNotify:
                // Off the windows watched: not known until the next press asks.
                pointer.reset();
                break;
            case GenericEvent:
                heard_press(event.xcookie);
                break;
            default:
                break;
            }
        }
    }

    void watch()
    {
        const std::lock_guard<std::mutex> calling(xlib_in_use());
        answer_pings();
        keep_the_focus_on_the_box();
        xlib().flush(display);
        hear();
    }

    // How long the watch waits between two looks at the game's connection, in milliseconds.
    // Nothing there wakes it: the focus is asked for, not heard (a click on the game's
    // window takes it unannounced), and the pings are taken at the same looks. A window
    // manager waits seconds for a ping's answer, and a click on the game's window sends the
    // keyboard away from the box until the next look: a twentieth of a second is soon
    // enough for both, and twenty looks a second cost nothing to speak of while a box is up.
    static constexpr int look_every_ms = 50;

    // What the own connection hears is heard as it comes: a window made is watched before
    // it is on the screen, mostly.
    void run()
    {
        {
            const std::lock_guard<std::mutex> calling(xlib_in_use());
            watched_display = display;
            watching_thread = std::this_thread::get_id();
            earlier_error_handler = xlib().set_error_handler(&pass_on_errors_but_the_watch_s);
            listen_to_presses();
        }
        {
            const std::lock_guard<std::mutex> lock(mutex);
            running = true;
        }
        started.notify_all();
        for (;;) {
            {
                const std::lock_guard<std::mutex> lock(mutex);
                if (stopping)
                    break;
            }
            watch();
            pollfd ready[] = {{wake[0], POLLIN, 0}, {presses ? ConnectionNumber(presses) : -1, POLLIN, 0}};
            poll(ready, 2, look_every_ms);
        }
    }
};

BoxWatch::BoxWatch(SDL_Window* window)
{
    if (!window)
        return;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || !xlib().complete())
        return;
    auto watching = std::make_unique<Watching>();
    watching->display = info.info.x11.display;
    watching->window = info.info.x11.window;
    watching->root = DefaultRootWindow(watching->display);
    // Atoms nobody made yet: nobody can ping, or there is no window manager's list of
    // windows to find the box in.
    watching->protocols = xlib().intern_atom(watching->display, "WM_PROTOCOLS", True);
    watching->ping = watching->protocols == None ? None : xlib().intern_atom(watching->display, "_NET_WM_PING", True);
    watching->client_list = xlib().intern_atom(watching->display, "_NET_CLIENT_LIST", True);
    watching->active_window = xlib().intern_atom(watching->display, "_NET_ACTIVE_WINDOW", True);
    if (pipe2(watching->wake, O_CLOEXEC) != 0 || watch_lives.exchange(true))
        return;
    // The fork guard stands before the thread calls Xlib.
    xlib_in_use();
    watching->thread = std::thread([target = watching.get()] { target->run(); });
    // The box is shown from a forked child, a copy of this process taken as it stands: a
    // thread still starting then may hold the allocator's locks (the sanitizers' own among
    // them), which the child would wait on for ever. From the loop on, the thread allocates
    // only while it holds the fork guard, which a fork waits for. And the box is made only
    // once the watch listens for its making.
    {
        std::unique_lock<std::mutex> lock(watching->mutex);
        watching->started.wait(lock, [target = watching.get()] { return target->running; });
    }
    watching_ = std::move(watching);
}

BoxWatch::~BoxWatch()
{
    if (!watching_)
        return;
    {
        const std::lock_guard<std::mutex> lock(watching_->mutex);
        watching_->stopping = true;
    }
    const char stop = 0;
    [[maybe_unused]] const ssize_t written = write(watching_->wake[1], &stop, 1);
    watching_->thread.join();
    if (watching_->presses) {
        const std::lock_guard<std::mutex> calling(xlib_in_use());
        xlib().close_display(watching_->presses);
    }
    xlib().set_error_handler(earlier_error_handler);
    watched_display = nullptr;
    watching_thread = {};
    heard_display = nullptr;
    watch_lives = false;
}

BoxAnswer BoxWatch::answer() const
{
    if (!watching_ || !watching_->presses)
        return {};
    // What the server has made of the hand's input by now is heard first: a round trip.
    const std::lock_guard<std::mutex> calling(xlib_in_use());
    xlib().sync(watching_->presses, False);
    watching_->hear();
    return watching_->gone ? watching_->before_going : watching_->last_heard;
}

} // namespace platform::sdl
