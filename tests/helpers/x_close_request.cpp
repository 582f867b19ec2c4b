// Asks an X window to close, as a desktop's close button does (WM_DELETE_WINDOW), for the
// checks under Xvfb that have no window manager to ask; or pings it as a window manager
// does to learn whether the program still answers (_NET_WM_PING), and waits for the answer.
//
//   x_close_request <window id>
//   x_close_request --ping <window id> <seconds>    status 0 answered, 2 not in time

#include <X11/Xlib.h>
#include <sys/select.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int ping(Display* display, Window window, double seconds)
{
    const Window root = DefaultRootWindow(display);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom ping_atom = XInternAtom(display, "_NET_WM_PING", False);
    // The answer comes back to the root window, as to the window manager.
    XSelectInput(display, root, SubstructureNotifyMask);
    const long stamp = 0x5A5A;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(ping_atom);
    event.xclient.data.l[1] = stamp;
    event.xclient.data.l[2] = static_cast<long>(window);
    if (!XSendEvent(display, window, False, NoEventMask, &event))
        return 1;
    XSync(display, False);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        while (XPending(display) > 0) {
            XEvent answer;
            XNextEvent(display, &answer);
            if (answer.type == ClientMessage && answer.xclient.message_type == protocols &&
                static_cast<Atom>(answer.xclient.data.l[0]) == ping_atom && answer.xclient.data.l[1] == stamp &&
                static_cast<Window>(answer.xclient.data.l[2]) == window)
                return 0;
        }
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero())
            return 2;
        const int fd = ConnectionNumber(display);
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(fd, &readable);
        timeval wait{0, 100000};
        select(fd + 1, &readable, nullptr, nullptr, &wait);
    }
}

} // namespace

int main(int argc, char** argv)
{
    const bool pinging = argc == 4 && std::strcmp(argv[1], "--ping") == 0;
    if (argc != 2 && !pinging) {
        std::fprintf(stderr, "usage: x_close_request <window id>\n"
                             "       x_close_request --ping <window id> <seconds>\n");
        return 1;
    }
    const Window window = std::strtoul(argv[pinging ? 2 : 1], nullptr, 0);
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "x_close_request: no display\n");
        return 1;
    }
    if (pinging) {
        const int status = ping(display, window, std::atof(argv[3]));
        XCloseDisplay(display);
        return status;
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    XCloseDisplay(display);
    return sent ? 0 : 1;
}
