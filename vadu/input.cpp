/*
 * Keeps one global event queue and one listener list, both built and freed by Manager::Creator.
 * Devices push events under a mutex from any thread. Manager::dispatch, on the main thread, takes
 * events off one at a time under that lock and hands each to the listeners without holding it,
 * while Dispatching records the event in hand for Manager::dispatching. Each listener carries a
 * serial, so dispatch can tell a listener that was destroyed from a new one at the same address.
 */
#include "vadu/input.h"

#include "platform/clock.h"
#include "vadu/exception.h"
#include "vadu/threads.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

namespace vadu::input {
namespace {

// Guards the queue pointer and the queue. It outlives every creator, so that a device
// on another thread may push while the manager comes and goes.
threads::Mutex& queue_mutex()
{
    // A function-local static is built on first use, so the mutex exists before any creator and
    // after the last one.
    static threads::Mutex mutex;
    return mutex;
}

// Owned by Manager::Creator; null before it is built and after it is destroyed.
std::deque<Event>* queue = nullptr;
// Listener and dispatch change it without the lock; both run on the main thread only.
std::vector<Listener*>* listeners = nullptr;
const Event* dispatched_now = nullptr;

// The event being handed to a listener, for as long as it is: a listener may dispatch in
// turn, or throw, and the event it was handed, or none, is current again after.
class Dispatching {
public:
    // Saves the event that was current before, so a nested dispatch from a listener puts it back
    // when its own event is done, even if the listener throws.
    explicit Dispatching(const Event& event) : outer_(std::exchange(dispatched_now, &event)) {}
    ~Dispatching() { dispatched_now = outer_; }
    Dispatching(const Dispatching&) = delete;
    Dispatching& operator=(const Dispatching&) = delete;

private:
    const Event* outer_;
};

// Starts at 1 and grows with each listener built, so no two listeners in a run share a serial.
uint64_t next_listener_serial = 1;

// The lock is held only to move the front event out, so pushes from other threads never wait on a
// listener.
std::optional<Event> pop_front()
{
    threads::ScopedLock lock(queue_mutex());
    if (!queue || queue->empty())
        return std::nullopt;
    std::optional<Event> event(std::move(queue->front()));
    queue->pop_front();
    return event;
}

} // namespace

// --- Event ---------------------------------------------------------------------------

Event::Event(const String& device_name, const String& control_name, bool is_pressed, double second)
    : device(device_name), kind(is_pressed ? pressed : released), control(control_name), second_value(second),
      time(platform::get_tick_count())
{
}

Event::Event(const String& device_name, const WString& typed, double second)
    : device(device_name), kind(character), text(typed), second_value(second), time(platform::get_tick_count())
{
}

// --- Listener ------------------------------------------------------------------------

Listener::Listener() : serial_(next_listener_serial++)
{
    if (!listeners)
        throw Gluck("vadu::input::Listener::Listener", "listeners don't exist");
    listeners->push_back(this);
}

Listener::~Listener()
{
    // After the creator has gone there is no list to leave.
    if (listeners)
        std::erase(*listeners, this);
}

// --- Hardware --------------------------------------------------------------------------

hard::Hardware::Hardware()
{
    vadu::HardwareManager<Hardware>::add_hardware(this);
}

hard::Hardware::~Hardware()
{
    vadu::HardwareManager<Hardware>::notify_remove_hardware(this);
}

// --- Manager ---------------------------------------------------------------------------

Manager::Creator::Creator()
{
    threads::ScopedLock lock(queue_mutex());
    // Checked before anything is allocated, so a second creator leaves the first one's queue and
    // list in place.
    if (queue || listeners)
        throw Gluck("vadu::input::Manager::Creator::Creator", "queue or listeners already exist");
    queue = new std::deque<Event>;
    listeners = new std::vector<Listener*>;
}

Manager::Creator::~Creator()
{
    threads::ScopedLock lock(queue_mutex());
    delete queue;
    queue = nullptr;
    delete listeners;
    listeners = nullptr;
}

void Manager::push_event(const Event& event)
{
    threads::ScopedLock lock(queue_mutex());
    if (queue)
        queue->push_back(event);
}

void Manager::dispatch()
{
    // The queue is read again after each event, so events pushed by listeners meanwhile are
    // dispatched in this same call.
    for (;;) {
        std::optional<Event> event = pop_front();
        if (!event)
            return;
        // Without listeners the event is taken off the queue and dropped.
        if (!listeners)
            continue;

        // A snapshot taken before the first listener runs, so a listener added during this event
        // sees only later events.
        std::vector<std::pair<Listener*, uint64_t>> pass;
        pass.reserve(listeners->size());
        for (Listener* listener : *listeners)
            pass.emplace_back(listener, listener->serial_);

        for (const auto& [listener, serial] : pass) {
            // A listener may destroy others (or the manager) while it handles the event.
            if (!listeners)
                break;
            // A listener destroyed meanwhile is no longer in the list, and a new one built at its
            // address has a different serial.
            const bool live = std::find(listeners->begin(), listeners->end(), listener) != listeners->end();
            if (!live || listener->serial_ != serial)
                continue;
            {
                const Dispatching now(*event);
                listener->on_event(*event);
            }
            // Listeners may set handled through the reference; any non-zero value keeps the event
            // from the rest of the snapshot.
            if (event->handled != 0)
                break;
        }
    }
}

double Manager::get_value(const String& device, const String& control)
{
    const hard::Hardware* hardware = find_device(device);
    return hardware ? hardware->get_value(control) : 0.0;
}

const Event* Manager::dispatching()
{
    return dispatched_now;
}

hard::Hardware* Manager::find_device(const String& name)
{
    // A linear search in the manager's order; the first device whose name matches is returned.
    for (hard::Hardware* hardware : vadu::HardwareManager<hard::Hardware>::get_hardwares()) {
        if (hardware->get_name() == name)
            return hardware;
    }
    return nullptr;
}

} // namespace vadu::input
