/*
 * Implements the window and message layer over one back end, with a process-wide Core holding the
 * posted-message queue, the live window records by id, the registered classes and the dispatch
 * state. A post from any thread takes a serial under the mutex, then wakes both the condition
 * variable and the back end. peek_message and get_message first pump the back end's native events,
 * then read the queue. Window calls look the record up by handle, change its fields, tell the back
 * end, and send WM_SIZE or WM_PAINT at once through the class procedure. The back end is picked
 * once, by whichever of backend() and choose_headless runs first.
 */
#include "platform/window.h"

#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/termination.h"
#include "platform/window_backend.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>

namespace platform {
namespace detail {
namespace {

struct Core {
    // Guards the queue and the set of live windows: the only state other threads
    // touch (through post_message).
    std::mutex mutex;
    std::condition_variable posted;
    std::deque<Message> queue;
    // Ids only grow, so the map's order by id is creation order; first_window takes the oldest
    // window from the front of it.
    std::map<uintptr_t, std::unique_ptr<WindowRecord>> windows; // by id, oldest first
    // Starts at 1, so a window's handle is never null.
    uintptr_t next_id = 1;
    // Starts at 1 so that a serial of 0 can mean a message that was never posted.
    uint64_t next_serial = 1;

    // Window thread only.
    std::map<std::string, WindowProcedure> classes;
    Cursor cursor = Cursor::arrow;
    // The time and serial of the message being dispatched, while one is.
    bool dispatching = false;
    // Both fields are valid only while dispatching is true; get_message_time checks that flag
    // before it reads message_time.
    uint32_t message_time = 0;
    uint64_t message_serial = 0;
};

Core& core()
{
    // A function-local static is built on first use, and C++ makes that first construction
    // thread-safe, so post_message from another thread cannot race it.
    static Core instance;
    return instance;
}

std::once_flag backend_chosen;
// Stays null until call_once runs choose_backend or choose_headless.
std::unique_ptr<Backend> backend_instance;

uintptr_t id_of(WindowHandle window)
{
    // A handle is its numeric id cast to a pointer; create_window does the reverse cast.
    return reinterpret_cast<uintptr_t>(window);
}

bool wants_headless()
{
    const char* forced = std::getenv("QUILLO_HEADLESS");
    // Only the exact value "1" forces headless; any other value falls through to the display
    // check.
    if (forced && std::string(forced) == "1")
        return true;
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // Headless when each of DISPLAY and WAYLAND_DISPLAY is unset or empty; one non-empty variable
    // is enough to try SDL.
    return (!x11 || !*x11) && (!wayland || !*wayland);
}

void choose_backend()
{
    if (!wants_headless()) {
        std::string error;
        // On failure the SDL factory's error text is printed, and the code below falls back to the
        // headless back end.
        backend_instance = make_sdl_backend(&error);
        if (!backend_instance)
            std::fprintf(stderr, "quillo: video failed to start (%s); running without a display\n", error.c_str());
    }
    if (!backend_instance)
        backend_instance = make_headless_backend();
}

// A null window matches any window. first = last = 0 matches any number; otherwise the range is
// inclusive, e.g. 512..518 takes every mouse message listed in wm.
bool matches(const Message& message, WindowHandle window, uint32_t first, uint32_t last)
{
    if (window && message.window != window)
        return false;
    if (first == 0 && last == 0)
        return true;
    return message.message >= first && message.message <= last;
}

// Removes the frame insets from the outer size and clamps at 0. For example, an 800x600 outer
// rectangle with ws::OVERLAPPEDWINDOW (sizing frame 8, caption 24) gives insets {8, 32, 8, 8} and
// a 784x560 client.
Size client_for_outer(const Rect& outer, uint32_t style)
{
    const Rect in = frame_insets(style);
    return {std::max(0, outer.right - outer.left - in.left - in.right),
            std::max(0, outer.bottom - outer.top - in.top - in.bottom)};
}

std::u16string widen(const std::string& ansi)
{
    // The result is sized to one UTF-16 unit per input byte, as a single-byte code page gives.
    std::u16string wide(ansi.size(), u'\0');
    if (!ansi.empty())
        multibyte_to_wide(ansi.data(), static_cast<int>(ansi.size()), wide.data(), static_cast<int>(wide.size()));
    return wide;
}

std::string narrow(const std::u16string& wide)
{
    // The result is sized to one byte per UTF-16 unit.
    std::string ansi(wide.size(), '\0');
    if (!wide.empty())
        wide_to_multibyte(wide.data(), static_cast<int>(wide.size()), ansi.data(), static_cast<int>(ansi.size()));
    return ansi;
}

// Stamps the serial under the same lock as the push, so serials rise in queue order for posted
// messages. A message for a non-null window that is not in the map is refused.
bool post_stamped(const Message& message)
{
    auto& c = core();
    Backend* waker = nullptr;
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        if (message.window && !c.windows.count(id_of(message.window)))
            return false;
        c.queue.push_back(message);
        c.queue.back().serial = c.next_serial++;
        // A window exists only once a back end was chosen; before that nobody waits
        // on native events.
        if (!c.windows.empty())
            waker = backend_instance.get();
    }
    // The notify and the back-end wake happen after the lock is released; the wake lets a
    // get_message blocked in the back end's wait see the new message.
    c.posted.notify_all();
    if (waker)
        waker->wake();
    return true;
}

void outer_for_client(WindowRecord& record)
{
    // Keeps the outer left and top and moves right and bottom so that the client size stays as it
    // is.
    const Rect in = frame_insets(record.style);
    record.outer.right = record.outer.left + record.client.width + in.left + in.right;
    record.outer.bottom = record.outer.top + record.client.height + in.top + in.bottom;
}

} // namespace

Rect frame_insets(uint32_t style)
{
    int32_t border = 0;
    // A sizing frame wins over a thin frame. The caption test needs both the BORDER and the
    // DLGFRAME bits, since CAPTION is their union, so DLGFRAME alone gives a 3-pixel border with
    // no caption. The returned order is left, top, right, bottom.
    if (style & ws::THICKFRAME)
        border = 8;
    else if (style & (ws::BORDER | ws::DLGFRAME))
        border = 3;
    const int32_t caption = (style & ws::CAPTION) == ws::CAPTION ? 24 : 0;
    return {border, border + caption, border, border};
}

WindowRecord* find_window(WindowHandle window)
{
    // Takes no lock; like the other record lookups it is for the window thread, which is the
    // thread that changes the map.
    auto& c = core();
    const auto it = c.windows.find(id_of(window));
    return it == c.windows.end() ? nullptr : it->second.get();
}

WindowRecord* first_window()
{
    auto& c = core();
    return c.windows.empty() ? nullptr : c.windows.begin()->second.get();
}

WindowRecord* find_window_by_native(const void* native)
{
    // A linear search over all windows, comparing the back end's native pointer.
    for (auto& [id, record] : core().windows)
        if (record->native == native)
            return record.get();
    return nullptr;
}

bool set_client_size(WindowRecord& record, Size client)
{
    // Negative sizes are clamped to 0 before the comparison, so -5 and 0 count as the same size.
    client.width = std::max(0, client.width);
    client.height = std::max(0, client.height);
    // False when nothing changed, so the caller can skip sending WM_SIZE.
    if (client.width == record.client.width && client.height == record.client.height)
        return false;
    record.client = client;
    outer_for_client(record);
    return true;
}

bool queue_has_messages()
{
    auto& c = core();
    std::lock_guard<std::mutex> lock(c.mutex);
    return !c.queue.empty();
}

bool wait_for_queue(std::chrono::milliseconds timeout)
{
    auto& c = core();
    std::unique_lock<std::mutex> lock(c.mutex);
    // The predicate guards against spurious wakeups; true means the queue is non-empty, false
    // means the timeout passed with it still empty.
    return c.posted.wait_for(lock, timeout, [&c] { return !c.queue.empty(); });
}

void came_back(WindowRecord& record)
{
    auto& c = core();
    std::lock_guard<std::mutex> lock(c.mutex);
    // Records the serial that the next post will get. Any message with a lower serial was posted
    // before the window came back, which show_window uses to drop stale minimise requests.
    record.back_from = c.next_serial;
}

void post_front(const Message& message)
{
    auto& c = core();
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        // Neither stamps a serial nor checks the window nor wakes the back end; the message keeps
        // the serial it carries and is the next one taken.
        c.queue.push_front(message);
    }
    c.posted.notify_all();
}

bool post_input(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam, uint32_t time)
{
    // Uses the time the caller passes in (the desktop's stamp), not the tick count at posting.
    return post_stamped({window, message, wparam, lparam, time});
}

void clear_queue()
{
    auto& c = core();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.queue.clear();
}

Backend& backend()
{
    std::call_once(backend_chosen, choose_backend);
    return *backend_instance;
}

void choose_headless()
{
    // Has an effect only before the first backend() call; after that, call_once does nothing.
    std::call_once(backend_chosen, [] { backend_instance = make_headless_backend(); });
}

void post_pointer_move(WindowHandle window, Point client_point)
{
    // Sends WM_SETCURSOR with HTCLIENT first, then the move; make_lparam keeps 16 bits of each
    // coordinate.
    post_message(window, wm::SETCURSOR, reinterpret_cast<uintptr_t>(window),
                 make_lparam(HTCLIENT, wm::MOUSEMOVE));
    post_message(window, wm::MOUSEMOVE, 0,
                 make_lparam(static_cast<uint32_t>(client_point.x), static_cast<uint32_t>(client_point.y)));
}

} // namespace detail

using detail::backend;
using detail::core;
using detail::find_window;
using detail::WindowRecord;

bool register_window_class(const char* class_name, WindowProcedure procedure)
{
    if (!class_name || !*class_name || !procedure)
        return false;
    // An existing name is overwritten; windows created earlier keep the procedure they copied.
    core().classes[class_name] = procedure;
    return true;
}

WindowHandle create_window(const char* class_name, const char* title, uint32_t style, int32_t x, int32_t y,
                           int32_t width, int32_t height)
{
    auto& c = core();
    const auto cls = c.classes.find(class_name ? class_name : "");
    if (cls == c.classes.end())
        return nullptr;

    // The record is complete before the back end sees it. It joins the map only after the back end
    // accepts it, so until then post_message to this handle fails.
    auto record = std::make_unique<WindowRecord>();
    record->procedure = cls->second;
    record->title = title ? title : "";
    record->wide_title = detail::widen(record->title);
    record->style = style;
    record->outer = {x, y, x + std::max(0, width), y + std::max(0, height)};
    record->client = detail::client_for_outer(record->outer, style);

    uintptr_t id;
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        // The id is used up even when the back end refuses below, so ids are not handed out again.
        id = c.next_id++;
    }
    record->handle = reinterpret_cast<WindowHandle>(id);
    if (!backend().create_window(*record))
        return nullptr;

    const WindowHandle handle = record->handle;
    std::lock_guard<std::mutex> lock(c.mutex);
    c.windows.emplace(id, std::move(record));
    return handle;
}

bool destroy_window(WindowHandle window)
{
    WindowRecord* record = find_window(window);
    // The destroying flag stops a second destroy, e.g. one called from the procedure's own
    // WM_DESTROY handling, from running the teardown twice.
    if (!record || record->destroying)
        return false;
    record->destroying = true;
    // The procedure runs while the record is still in the map and the back end's window still
    // exists, so it can still query the window.
    record->procedure(window, wm::DESTROY, 0, 0);
    backend().destroy_window(*record);
    auto& c = core();
    std::lock_guard<std::mutex> lock(c.mutex);
    // Messages still queued for this handle stay in the queue; dispatching them gives 0, because
    // send_message no longer finds the record.
    c.windows.erase(detail::id_of(window));
    return true;
}

bool is_window(WindowHandle window)
{
    return find_window(window) != nullptr;
}

void set_window_user_data(WindowHandle window, void* data)
{
    if (WindowRecord* record = find_window(window))
        record->user_data = data;
}

void* get_window_user_data(WindowHandle window)
{
    WindowRecord* record = find_window(window);
    return record ? record->user_data : nullptr;
}

uint32_t get_window_style(WindowHandle window)
{
    WindowRecord* record = find_window(window);
    return record ? record->style : 0;
}

void set_window_style(WindowHandle window, uint32_t style)
{
    WindowRecord* record = find_window(window);
    if (!record)
        return;
    record->style = style;
    // The client size is kept and the outer right and bottom follow the new frame insets.
    detail::outer_for_client(*record);
    backend().style_changed(*record);
}

uint32_t get_window_ex_style(WindowHandle window)
{
    WindowRecord* record = find_window(window);
    return record ? record->ex_style : 0;
}

void set_window_ex_style(WindowHandle window, uint32_t ex_style)
{
    WindowRecord* record = find_window(window);
    if (!record)
        return;
    // The extended style has no effect on the frame insets, so the geometry is left alone.
    record->ex_style = ex_style;
    backend().style_changed(*record);
}

void set_window_text(WindowHandle window, const char* text)
{
    WindowRecord* record = find_window(window);
    if (!record)
        return;
    // The two title forms are always set together so that both getters agree.
    record->title = text ? text : "";
    record->wide_title = detail::widen(record->title);
    backend().title_changed(*record);
}

std::string get_window_text(WindowHandle window)
{
    WindowRecord* record = find_window(window);
    return record ? record->title : std::string();
}

void set_window_text_w(WindowHandle window, const char16_t* text)
{
    WindowRecord* record = find_window(window);
    if (!record)
        return;
    record->wide_title = text ? text : u"";
    record->title = detail::narrow(record->wide_title);
    backend().title_changed(*record);
}

std::u16string get_window_text_w(WindowHandle window)
{
    WindowRecord* record = find_window(window);
    return record ? record->wide_title : std::u16string();
}

void set_foreground_window(WindowHandle window)
{
    WindowRecord* record = find_window(window);
    if (!record)
        return;
    if (record->minimized)
        show_window(window, sw::RESTORE);
    backend().raise_window(*record);
}

bool show_window(WindowHandle window, int command)
{
    WindowRecord* record = find_window(window);
    if (!record)
        return false;
    const bool was_visible = record->visible;
    const bool was_minimized = record->minimized;
    const auto& c = core();
    // The stale-minimise drop. For example, with back_from = 40, dispatching a message with serial
    // 35 makes the call return without reaching the back end, while serial 41 goes ahead. A call
    // outside a dispatch, or during a message with serial 0, is never dropped.
    if (command == sw::MINIMIZE && c.dispatching && c.message_serial != 0 && c.message_serial < record->back_from)
        return was_visible;
    backend().show_window(*record, command);

    switch (command) {
    // HIDE leaves minimized as it is, and the default branch (e.g. sw::SHOW) does not restore a
    // minimised window.
    case sw::HIDE:
        record->visible = false;
        break;
    case sw::MINIMIZE:
        record->visible = true;
        record->minimized = true;
        break;
    case sw::SHOWNORMAL:
    case sw::SHOWDEFAULT:
    case sw::RESTORE:
        record->visible = true;
        record->minimized = false;
        record->needs_paint = true;
        break;
    default:
        record->visible = true;
        record->needs_paint = true;
        break;
    }

    // WM_SIZE is sent only when the minimised state flips. The restore message carries the client
    // size, while the minimise message carries 0.
    if (record->minimized != was_minimized) {
        if (record->minimized)
            send_message(window, wm::SIZE, SIZE_MINIMIZED, 0);
        else
            send_message(window, wm::SIZE, SIZE_RESTORED,
                         make_lparam(static_cast<uint32_t>(record->client.width),
                                     static_cast<uint32_t>(record->client.height)));
    }
    return was_visible;
}

void update_window(WindowHandle window)
{
    WindowRecord* record = find_window(window);
    if (record && record->visible && record->needs_paint)
        send_message(window, wm::PAINT, 0, 0);
}

void move_window(WindowHandle window, int32_t x, int32_t y, int32_t width, int32_t height)
{
    WindowRecord* record = find_window(window);
    if (!record)
        return;
    // Negative sizes are clamped to 0, and the client size is recomputed from the new outer
    // rectangle with the current style.
    record->outer = {x, y, x + std::max(0, width), y + std::max(0, height)};
    const Size client = detail::client_for_outer(record->outer, record->style);
    const bool resized = client.width != record->client.width || client.height != record->client.height;
    record->client = client;
    backend().placement_changed(*record);
    // The client size is stored even while minimised, but WM_SIZE waits for the restore, which
    // then reports it.
    if (resized && !record->minimized)
        send_message(window, wm::SIZE, SIZE_RESTORED,
                     make_lparam(static_cast<uint32_t>(client.width), static_cast<uint32_t>(client.height)));
}

Rect get_window_rect(WindowHandle window)
{
    WindowRecord* record = find_window(window);
    return record ? record->outer : Rect{};
}

Rect get_client_rect(WindowHandle window)
{
    WindowRecord* record = find_window(window);
    // Returns an empty rectangle while minimised, even though record->client keeps the real size.
    if (!record || record->minimized)
        return {};
    return {0, 0, record->client.width, record->client.height};
}

bool is_minimized(WindowHandle window)
{
    WindowRecord* record = find_window(window);
    return record && record->minimized;
}

Point screen_to_client(WindowHandle window, Point point)
{
    WindowRecord* record = find_window(window);
    // An unknown window leaves the point unchanged.
    if (!record)
        return point;
    const Point origin = backend().client_origin(*record);
    return {point.x - origin.x, point.y - origin.y};
}

Rect adjust_window_rect(Rect client, uint32_t style, bool /*has_menu*/)
{
    const Rect in = detail::frame_insets(style);
    // The inverse of client_for_outer. For example, a 784x560 client with ws::OVERLAPPEDWINDOW
    // grows back to 800x600.
    return {client.left - in.left, client.top - in.top, client.right + in.right, client.bottom + in.bottom};
}

Size get_desktop_size()
{
    return backend().desktop_size();
}

void begin_paint(WindowHandle window)
{
    if (WindowRecord* record = find_window(window))
        record->needs_paint = false;
}

void end_paint(WindowHandle /*window*/)
{
}

bool peek_message(Message* message)
{
    return peek_message(message, nullptr, 0, 0, false);
}

// A termination signal becomes one close of the oldest window, which the application
// takes as agreed to (see termination.h).
static void deliver_end_request()
{
    // take_end_request is called only once a window exists to receive the close.
    if (!end_requested())
        return;
    if (detail::WindowRecord* record = detail::first_window())
        if (detail::take_end_request())
            post_message(record->handle, wm::CLOSE, 0, 0);
}

bool peek_message(Message* message, WindowHandle window, uint32_t first, uint32_t last, bool remove)
{
    auto& b = backend();
    // Native events are pumped first, so that input they post is already queued for the search
    // below.
    b.pump();
    deliver_end_request();
    {
        auto& c = core();
        std::lock_guard<std::mutex> lock(c.mutex);
        // Searches the whole queue for the first match, not just its front, so a filtered peek can
        // take a message past others.
        const auto it = std::find_if(c.queue.begin(), c.queue.end(), [&](const Message& m) {
            return detail::matches(m, window, first, last);
        });
        if (it != c.queue.end()) {
            if (message)
                *message = *it;
            if (remove)
                c.queue.erase(it);
            return true;
        }
    }
    // The back end's idle turn runs only for an unfiltered peek that found nothing.
    if (!window && first == 0 && last == 0)
        b.idle_turn();
    return false;
}

bool get_message(Message* message)
{
    auto& b = backend();
    auto& c = core();
    for (;;) {
        b.pump();
        deliver_end_request();
        {
            std::lock_guard<std::mutex> lock(c.mutex);
            if (!c.queue.empty()) {
                const Message next = c.queue.front();
                c.queue.pop_front();
                if (message)
                    *message = next;
                // WM_QUIT is still removed and copied out; only the return value tells the loop to
                // stop.
                return next.message != wm::QUIT;
            }
        }
        // Blocks in the back end until it has native events or post_stamped wakes it; the loop
        // then pumps and checks again.
        b.wait();
    }
}

void translate_message(const Message& message)
{
    // Only these four keys get a WM_CHAR here; other text is left to the back end's native text
    // input.
    if (message.message != wm::KEYDOWN)
        return;
    switch (message.wparam) {
    case vk::BACK:
    case vk::TAB:
    case vk::RETURN:
    case vk::ESCAPE:
        // Pushed to the front so that the character comes right after its key press; it keeps the
        // press's time and serial.
        detail::post_front({message.window, wm::CHAR, message.wparam, message.lparam, message.time, message.serial});
        break;
    default:
        break;
    }
}

MessageResult dispatch_message(const Message& message)
{
    auto& c = core();
    // A procedure may dispatch messages of its own (a dialog's loop): the outer time comes
    // back after it.
    struct Restore {
        detail::Core& core;
        bool dispatching;
        uint32_t time;
        uint64_t serial;
        ~Restore()
        {
            core.dispatching = dispatching;
            core.message_time = time;
            core.message_serial = serial;
        }
    } restore{c, c.dispatching, c.message_time, c.message_serial};
    c.dispatching = true;
    c.message_time = message.time;
    c.message_serial = message.serial;
    return send_message(message.window, message.message, message.wparam, message.lparam);
}

bool get_message_time(uint32_t* time)
{
    const auto& c = core();
    if (!c.dispatching)
        return false;
    *time = c.message_time;
    return true;
}

MessageResult send_message(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    WindowRecord* record = find_window(window);
    if (!record)
        return 0;
    // Runs synchronously on the caller's thread, with no queue and no dispatch state, so
    // get_message_time sees the state of any enclosing dispatch.
    return record->procedure(window, message, wparam, lparam);
}

bool post_message(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    // The time is the tick count at posting, unlike post_input, which takes the desktop's stamp.
    return detail::post_stamped({window, message, wparam, lparam, get_tick_count()});
}

MessageResult default_window_procedure(WindowHandle window, uint32_t message, uintptr_t /*wparam*/,
                                       intptr_t /*lparam*/)
{
    switch (message) {
    case wm::CLOSE:
        // Destroying the window here means a procedure that passes WM_CLOSE on gets torn down.
        destroy_window(window);
        return 0;
    case wm::SETCURSOR:
        set_cursor(Cursor::arrow);
        return 1;
    case wm::PAINT:
        begin_paint(window);
        end_paint(window);
        return 0;
    default:
        return 0;
    }
}

Point get_cursor_pos()
{
    return backend().cursor_pos();
}

void set_cursor_pos(Point point)
{
    backend().set_cursor_pos(point);
    // Only the first visible, non-minimised window in creation order whose client area holds the
    // point gets the move. The bounds are half-open: for an 800x600 client at origin (100, 50),
    // (899, 649) is inside and (900, 649) is not.
    for (auto& [id, record] : core().windows) {
        if (!record->visible || record->minimized)
            continue;
        const Point origin = backend().client_origin(*record);
        const Point inside{point.x - origin.x, point.y - origin.y};
        if (inside.x >= 0 && inside.y >= 0 && inside.x < record->client.width && inside.y < record->client.height) {
            detail::post_pointer_move(record->handle, inside);
            break;
        }
    }
}

Cursor set_cursor(Cursor cursor)
{
    auto& c = core();
    const Cursor previous = c.cursor;
    c.cursor = cursor;
    // Only Cursor::none hides the pointer; any other cursor shows it.
    backend().show_cursor(cursor != Cursor::none);
    return previous;
}

Cursor get_cursor()
{
    return core().cursor;
}

uint32_t mouse_button_message(int button, bool down, int clicks)
{
    // The 2nd, 4th and so on press is a DBLCLK and the 3rd is a plain DOWN, so a triple click
    // gives DOWN, DBLCLK, DOWN. A release is always UP, and any button other than 0 maps to the
    // right button.
    const bool second_of_pair = down && clicks >= 2 && clicks % 2 == 0;
    if (button == 0)
        return second_of_pair ? wm::LBUTTONDBLCLK : down ? wm::LBUTTONDOWN : wm::LBUTTONUP;
    return second_of_pair ? wm::RBUTTONDBLCLK : down ? wm::RBUTTONDOWN : wm::RBUTTONUP;
}

bool ClickRow::goes_on(Point at, uint32_t time, uint32_t double_click_time, int32_t distance) const
{
    // In unsigned arithmetic a press made before the row's last one is long after it.
    return count_ > 0 && time - time_ <= double_click_time && std::abs(int64_t{at.x} - at_.x) <= distance &&
           std::abs(int64_t{at.y} - at_.y) <= distance;
}

int ClickRow::press(Point at, uint32_t time, uint32_t double_click_time, int32_t distance)
{
    // For example, with a 500 ms time and a 4-pixel distance, presses at 1000 and 1300 on the same
    // spot count 1 and 2; a third at 1900 is 600 ms after the last and counts 1.
    count_ = goes_on(at, time, double_click_time, distance) ? count_ + 1 : 1;
    at_ = at;
    time_ = time;
    return count_;
}

uint32_t get_double_click_time()
{
    return backend().double_click_time();
}

int32_t get_double_click_distance()
{
    return backend().double_click_distance();
}

uint16_t get_async_key_state(int virtual_key)
{
    // Codes outside 0..255 give 0 without asking the back end.
    if (virtual_key < 0 || virtual_key > 255)
        return 0;
    return backend().key_down(virtual_key) ? 0x8000 : 0;
}

// Once the program is ending on a termination signal nobody is asked anything more.
bool message_box_yes_no(const char16_t* text, const char16_t* caption, MessageBoxIcon icon)
{
    if (end_requested())
        return false;
    return backend().message_box_yes_no(text ? text : u"", caption ? caption : u"", icon);
}

QuestionAnswer message_box_question(const char16_t* text, const char16_t* caption, const char16_t* yes_label,
                                    const char16_t* no_label)
{
    // The refused answer is stamped with the current tick and carries no click.
    if (end_requested())
        return {MessageBoxAnswer::failed, get_tick_count(), std::nullopt};
    return backend().message_box_question(text ? text : u"", caption ? caption : u"",
                                          yes_label && *yes_label ? yes_label : u"Yes",
                                          no_label && *no_label ? no_label : u"No");
}

bool message_box_ok(const char* text, const char* caption)
{
    if (end_requested())
        return false;
    return backend().message_box_ok(text ? text : "", caption ? caption : "");
}

void set_foreign_box_owner(uint64_t window)
{
    backend().set_foreign_box_owner(window);
}

bool is_headless()
{
    return backend().headless();
}

Size fit_client_size_to_desktop(Size wanted, Size desktop)
{
    // A zero or negative side is returned as it is, which also keeps the ratio below from dividing
    // by zero.
    if (wanted.width <= 0 || wanted.height <= 0)
        return wanted;
    const float ratio = static_cast<float>(wanted.width) / static_cast<float>(wanted.height);
    Size fitted = wanted;
    // For example, a wanted 2000x1000 on a 1280x1024 desktop has ratio 2: the width becomes 1180
    // and the height 590, which fits, so the second check leaves it. The height is checked after
    // the width, so a size still too tall is cut again.
    if (fitted.width > desktop.width) {
        fitted.width = desktop.width - 100;
        fitted.height = static_cast<int32_t>(static_cast<float>(fitted.width) / ratio);
    }
    if (fitted.height > desktop.height) {
        fitted.height = desktop.height - 100;
        fitted.width = static_cast<int32_t>(ratio * static_cast<float>(fitted.height));
    }
    return fitted;
}

} // namespace platform
