// Xlib's header defines words such as None, Bool, Status and Window as macros and types:
// this file is compiled alone (platform/CMakeLists.txt) and includes nothing of the
// window layer's.

#include "platform/sdl/x11_events.h"

#include <SDL_syswm.h>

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

    bool complete() const { return intern_atom && check_if_event && send_event && flush; }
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
        // SDL holds the library for as long as its video runs.
        dlclose(library);
        return found;
    }();
    return calls;
}

// Held while the answering thread is in Xlib. SDL shows its box from a child it forks,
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

struct PingAnswers::Answering {
    Display* display = nullptr;
    Window window = 0;
    Window root = 0;
    Atom protocols = 0;
    Atom ping = 0;
    std::mutex mutex;
    std::condition_variable stop_asked;
    std::condition_variable started;
    bool running = false;
    bool stopping = false;
    std::thread thread;

    static Bool is_ping(Display*, XEvent* event, XPointer self)
    {
        const auto* answering = reinterpret_cast<const Answering*>(self);
        return event->type == ClientMessage && event->xclient.window == answering->window &&
               event->xclient.message_type == answering->protocols && event->xclient.format == 32 &&
               static_cast<Atom>(event->xclient.data.l[0]) == answering->ping;
    }

    // As SDL answers a ping: the same message, sent back to the root window. SDL made the
    // display safe for threads (XInitThreads) before it opened it.
    void answer_waiting()
    {
        const std::lock_guard<std::mutex> calling(xlib_in_use());
        const Xlib& x = xlib();
        XEvent event;
        while (x.check_if_event(display, &event, &Answering::is_ping, reinterpret_cast<XPointer>(this))) {
            event.xclient.window = root;
            x.send_event(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        }
        x.flush(display);
    }

    // A window manager waits seconds for the answer; a twentieth is soon enough.
    void run()
    {
        std::unique_lock<std::mutex> lock(mutex);
        running = true;
        started.notify_all();
        while (!stopping) {
            lock.unlock();
            answer_waiting();
            lock.lock();
            stop_asked.wait_for(lock, std::chrono::milliseconds(50), [this] { return stopping; });
        }
    }
};

PingAnswers::PingAnswers(SDL_Window* window)
{
    if (!window)
        return;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || !xlib().complete())
        return;
    auto answering = std::make_unique<Answering>();
    answering->display = info.info.x11.display;
    answering->window = info.info.x11.window;
    answering->root = DefaultRootWindow(answering->display);
    answering->protocols = xlib().intern_atom(answering->display, "WM_PROTOCOLS", True);
    answering->ping = xlib().intern_atom(answering->display, "_NET_WM_PING", True);
    // Atoms nobody made yet: nobody can ping.
    if (answering->protocols == None || answering->ping == None)
        return;
    // The fork guard stands before the thread calls Xlib.
    xlib_in_use();
    answering->thread = std::thread([target = answering.get()] { target->run(); });
    // The box is shown from a forked child, a copy of this process taken as it stands: a
    // thread still starting then may hold the allocator's locks (the sanitizers' own among
    // them), which the child would wait on for ever. From the loop on, the thread calls
    // nothing that allocates but Xlib, which the fork guard waits for.
    {
        std::unique_lock<std::mutex> lock(answering->mutex);
        answering->started.wait(lock, [target = answering.get()] { return target->running; });
    }
    answering_ = std::move(answering);
}

PingAnswers::~PingAnswers()
{
    if (!answering_)
        return;
    {
        std::lock_guard<std::mutex> lock(answering_->mutex);
        answering_->stopping = true;
    }
    answering_->stop_asked.notify_all();
    answering_->thread.join();
}

} // namespace platform::sdl
