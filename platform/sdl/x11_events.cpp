// Xlib's header defines words such as None, Bool, Status and Window as macros and types:
// this file is compiled alone (platform/CMakeLists.txt) and includes nothing of the
// window layer's.

#include "platform/sdl/x11_events.h"

#include <SDL_syswm.h>
#include <X11/Xatom.h>

#include <dlfcn.h>
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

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

    bool complete() const
    {
        return intern_atom && check_if_event && send_event && flush && get_input_focus && get_window_property &&
               get_window_attributes && free && set_error_handler;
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
        // SDL holds the library for as long as its video runs.
        dlclose(library);
        return found;
    }();
    return calls;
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
XErrorHandler earlier_error_handler = nullptr;
Display* watched_display = nullptr;
std::thread::id watching_thread;

int pass_on_errors_but_the_watch_s(Display* display, XErrorEvent* error)
{
    if (display == watched_display && std::this_thread::get_id() == watching_thread)
        return 0;
    return earlier_error_handler ? earlier_error_handler(display, error) : 0;
}

} // namespace

void take_window_system_events()
{
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

XInput x_input_time(const SDL_Event& event, uint32_t* server_time)
{
    if (event.type != SDL_SYSWMEVENT || !event.syswm.msg || event.syswm.msg->subsystem != SDL_SYSWM_X11)
        return XInput::none;
    const XEvent& x = event.syswm.msg->msg.x11.event;
    // X's times are 32-bit milliseconds, carried in a wider type.
    switch (x.type) {
    case ButtonPress:
    case ButtonRelease:
        *server_time = static_cast<uint32_t>(x.xbutton.time);
        // Buttons 4 to 7 are the wheel's turns, no press SDL hands on.
        if (x.xbutton.button >= 4 && x.xbutton.button <= 7)
            return XInput::other;
        return x.type == ButtonPress ? XInput::press : XInput::release;
    case MotionNotify:
        *server_time = static_cast<uint32_t>(x.xmotion.time);
        return XInput::other;
    case KeyPress:
    case KeyRelease:
        *server_time = static_cast<uint32_t>(x.xkey.time);
        return XInput::other;
    case EnterNotify:
    case LeaveNotify:
        *server_time = static_cast<uint32_t>(x.xcrossing.time);
        return XInput::other;
    default:
        return XInput::none;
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
    std::mutex mutex;
    std::condition_variable stop_asked;
    std::condition_variable started;
    bool running = false;
    bool stopping = false;
    std::thread thread;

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

    // The window a window belongs to (WM_TRANSIENT_FOR); None when it belongs to none, or
    // is gone.
    Window owner_of(Window candidate) const
    {
        const Xlib& x = xlib();
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        Window owner = None;
        // Xlib hands out 32-bit values as longs.
        if (x.get_window_property(display, candidate, XA_WM_TRANSIENT_FOR, 0, 1, False, XA_WINDOW, &type, &format,
                                  &count, &after, &data) == Success &&
            data && type == XA_WINDOW && format == 32 && count == 1)
            owner = *reinterpret_cast<const unsigned long*>(data);
        if (data)
            x.free(data);
        return owner;
    }

    // The box standing in front of the game's window: a window the window manager manages,
    // on the screen, that belongs to the game's window. None when there is none (yet).
    Window box() const
    {
        const Xlib& x = xlib();
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (x.get_window_property(display, root, client_list, 0, 1024, False, XA_WINDOW, &type, &format, &count,
                                  &after, &data) != Success ||
            !data)
            return None;
        Window found = None;
        if (type == XA_WINDOW && format == 32) {
            const auto* clients = reinterpret_cast<const unsigned long*>(data);
            for (unsigned long i = 0; i < count && found == None; ++i) {
                XWindowAttributes attributes;
                if (clients[i] != window && owner_of(clients[i]) == window &&
                    x.get_window_attributes(display, clients[i], &attributes) && attributes.map_state == IsViewable)
                    found = clients[i];
            }
        }
        x.free(data);
        return found;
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

    void watch()
    {
        const std::lock_guard<std::mutex> calling(xlib_in_use());
        answer_pings();
        keep_the_focus_on_the_box();
        xlib().flush(display);
    }

    // A window manager waits seconds for a ping's answer, and a click on the game's window
    // sends the keyboard away from the box until the next look: a twentieth is soon enough
    // for both.
    void run()
    {
        {
            const std::lock_guard<std::mutex> calling(xlib_in_use());
            watched_display = display;
            watching_thread = std::this_thread::get_id();
            earlier_error_handler = xlib().set_error_handler(&pass_on_errors_but_the_watch_s);
        }
        std::unique_lock<std::mutex> lock(mutex);
        running = true;
        started.notify_all();
        while (!stopping) {
            lock.unlock();
            watch();
            lock.lock();
            stop_asked.wait_for(lock, std::chrono::milliseconds(50), [this] { return stopping; });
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
    if (watching->ping == None && (watching->client_list == None || watching->active_window == None))
        return;
    // The fork guard stands before the thread calls Xlib.
    xlib_in_use();
    watching->thread = std::thread([target = watching.get()] { target->run(); });
    // The box is shown from a forked child, a copy of this process taken as it stands: a
    // thread still starting then may hold the allocator's locks (the sanitizers' own among
    // them), which the child would wait on for ever. From the loop on, the thread calls
    // nothing that allocates but Xlib, which the fork guard waits for.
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
        std::lock_guard<std::mutex> lock(watching_->mutex);
        watching_->stopping = true;
    }
    watching_->stop_asked.notify_all();
    watching_->thread.join();
    xlib().set_error_handler(earlier_error_handler);
    watched_display = nullptr;
    watching_thread = {};
}

} // namespace platform::sdl
