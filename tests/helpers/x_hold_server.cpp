// Holds the X server, as a client stopped in the middle of a server grab holds it: every other
// client's request waits until this one ends. Prints "held" once the grab stands; ends with
// the server.
//
//   x_hold_server

#include <X11/Xlib.h>

#include <cstdio>

int main()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "x_hold_server: no display\n");
        return 1;
    }
    XGrabServer(display);
    XSync(display, False);
    std::printf("held\n");
    std::fflush(stdout);
    // Xlib ends the process when the connection goes.
    XEvent event;
    for (;;)
        XNextEvent(display, &event);
}
