/*
 * Reads files on one background thread for requests made on the main thread. A Creator makes the
 * single loader, whose thread rests until a request queues itself on construction. The thread
 * makes one queued request current under the list lock and loads it under the work lock. The main
 * thread polls is_loaded(), then reads the bytes through read() and skip(). Destroying an unloaded
 * request cancels it, waiting on the work lock when its load is running.
 */
#include "vadu/resource_loader.h"

#include <algorithm>

#include "vadu/exception.h"

namespace vadu::resource {

// The single loader, null before a Creator is built and after it is destroyed; requests see this
// through get().
ActiveMultithreadedLoader* ActiveMultithreadedLoader::loader = nullptr;

// Creator

ActiveMultithreaded::Creator::Creator()
{
    // A second Creator throws rather than replace the running loader.
    if (ActiveMultithreadedLoader::loader != nullptr)
        throw Gluck("vadu::resource::ActiveMultithreaded::Creator::Creator",
                    "ActiveMultithreadedLoader::loader already exist");
    ActiveMultithreadedLoader::loader = new ActiveMultithreadedLoader();
}

ActiveMultithreaded::Creator::~Creator()
{
    delete ActiveMultithreadedLoader::loader;
    ActiveMultithreadedLoader::loader = nullptr;
}

// Request

ActiveMultithreaded::ActiveMultithreaded(const filesystem::String& path) : path_(path)
{
    ActiveMultithreadedLoader* loader = ActiveMultithreadedLoader::get();
    if (loader == nullptr)
        throw Gluck("vadu::resource::ActiveMultithreaded::ActiveMultithreaded",
                    "ActiveMultithreadedLoader::loader doesn't exist");
    loader->enqueue(this);
}

ActiveMultithreaded::~ActiveMultithreaded()
{
    if (!is_loaded()) {
        if (ActiveMultithreadedLoader* loader = ActiveMultithreadedLoader::get())
            loader->cancel(this);
    }
}

uint32_t ActiveMultithreaded::left() const
{
    // set_position may go past the end, so this yields 0 instead of wrapping: size 10, position 12
    // leaves 0.
    return position_ < size_ ? size_ - position_ : 0;
}

uint32_t ActiveMultithreaded::read(void* buffer, uint32_t count)
{
    // Reads at most what is left: size 10, position 8, count 5 copies 2 bytes.
    uint32_t n = std::min(count, left());
    if (n > 0) {
        std::copy_n(data_.data() + position_, n, static_cast<uint8_t*>(buffer));
        position_ += n;
    }
    return n;
}

uint32_t ActiveMultithreaded::skip(uint32_t count)
{
    uint32_t n = std::min(count, left());
    position_ += n;
    return n;
}

void ActiveMultithreaded::load()
{
    // Nothing may escape the loader thread: any failure ends the request as not good.
    try {
        source_ = filesystem::open(path_);
        if (source_) {
            uint32_t size = source_->get_size();
            data_.assign(size, 0);
            uint32_t got = size > 0 ? source_->read(data_.data(), size) : 0;
            // A short read keeps only the bytes got and marks the request not good: size 100, got
            // 60 leaves 60 bytes.
            if (got != size) {
                good_ = false;
                data_.resize(std::min(got, size));
            }
            size_ = static_cast<uint32_t>(data_.size());
        } else {
            good_ = false;
        }
    } catch (...) {
        good_ = false;
        data_.clear();
        size_ = 0;
    }
    source_.reset();
    // This release store pairs with the acquire in is_loaded(), so data_, size_ and good_ are seen
    // whole once it answers true.
    loaded_.store(true, std::memory_order_release);
}

// Loader

ActiveMultithreadedLoader::ActiveMultithreadedLoader()
{
    if (!start())
        throw Gluck("vadu::resource::ActiveMultithreadedLoader::ActiveMultithreadedLoader",
                    "the loading thread did not start");
}

ActiveMultithreadedLoader::~ActiveMultithreadedLoader()
{
    // Stop comes before wake, so the woken thread sees is_stopping() and leaves its loop; join
    // then waits out a running load.
    stop();
    wake();
    join();
}

void ActiveMultithreadedLoader::wake()
{
    {
        std::lock_guard<std::mutex> lock(rest_mutex_);
        woken_ = true;
    }
    rest_.notify_one();
}

void ActiveMultithreadedLoader::enqueue(ActiveMultithreaded* request)
{
    {
        threads::ScopedLock lock(list_mutex_);
        queue_.push_back(request);
    }
    wake();
}

bool ActiveMultithreadedLoader::is_idle()
{
    // The thread takes a request off the queue and makes it current under this lock.
    threads::ScopedLock lock(list_mutex_);
    return queue_.empty() && current_.load() == nullptr;
}

void ActiveMultithreadedLoader::cancel(ActiveMultithreaded* request)
{
    threads::ScopedLock list_lock(list_mutex_);
    // Removed from the queue even when it looks current: a new request may reuse the
    // address of one whose load just ended, before the thread has cleared it.
    queue_.remove(request);
    if (current_.load() != request)
        return;
    // run() holds work_mutex_ for the whole load, so taking it here waits until the running load
    // of this request has ended.
    threads::ScopedLock work_lock(work_mutex_);
    current_.store(nullptr);
}

void ActiveMultithreadedLoader::run()
{
    while (!is_stopping()) {
        {
            threads::ScopedLock lock(list_mutex_);
            if (!queue_.empty()) {
                current_.store(queue_.front());
                queue_.pop_front();
            }
        }
        threads::ScopedLock lock(work_mutex_);
        if (ActiveMultithreaded* request = current_.load()) {
            request->load();
            current_.store(nullptr);
        } else {
            // A request queued after the look above has set woken_, so none waits here.
            std::unique_lock<std::mutex> rest(rest_mutex_);
            // work_mutex_ stays held while resting; current_ is null then, so cancel() never waits
            // on it here.
            rest_.wait(rest, [this] { return woken_; });
            woken_ = false;
        }
    }
}

} // namespace vadu::resource
