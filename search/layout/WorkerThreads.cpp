#include "search/layout/WorkerThreads.h"

#include <algorithm>
#include <chrono>
#include <system_error>

namespace varnis {

WorkerThreads& WorkerThreads::Shared() {
    static auto* const threads = new WorkerThreads;
    return *threads;
}

WorkerThreads::~WorkerThreads() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    for (const auto& wake : wakes_)
        wake->notify_one();
    for (std::thread& thread : threads_)
        thread.join();
}

void WorkerThreads::Run(std::size_t threads, const std::function<void(std::size_t)>& work) {
    const std::lock_guard run(runMutex_);
    const std::size_t helpers = threads == 0 ? 0 : threads - 1;
    // Only Run changes round_, one at a time: a new thread waits for the
    // round after this one. Threads of the set read wakes_ under the lock.
    while (threads_.size() < helpers) {
        {
            const std::lock_guard lock(mutex_);
            wakes_.push_back(std::make_unique<std::condition_variable>());
        }
        try {
            threads_.emplace_back(&WorkerThreads::Serve, this, threads_.size(), round_);
        } catch (const std::system_error&) {
            const std::lock_guard lock(mutex_);
            wakes_.pop_back();
            break; // the system gives no more: those there are do the work
        }
    }
    {
        const std::lock_guard lock(mutex_);
        work_ = &work;
        asked_ = std::min(helpers, threads_.size());
        closed_ = false;
        ++round_;
    }
    if (asked_ != 0)
        wakes_[0]->notify_one();
    work(0);
    {
        const std::lock_guard lock(mutex_);
        closed_ = true;
    }
    // The threads still in the work are finishing their last share, and a
    // thread put to sleep on this virtual machine takes a tenth of a
    // millisecond or more to wake: look for a while before sleeping.
    const auto lookUntil = std::chrono::steady_clock::now() + LookBeforeSleeping;
    while (running_.load(std::memory_order_acquire) != 0 &&
           std::chrono::steady_clock::now() < lookUntil)
        std::this_thread::yield();
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return running_ == 0; });
    work_ = nullptr;
}

void WorkerThreads::Serve(std::size_t index, std::size_t seenRound) {
    std::unique_lock lock(mutex_);
    std::condition_variable& wake = *wakes_[index];
    for (;;) {
        // Only a round this thread is asked for wakes it. A Run waits for
        // every thread that has begun its work, so none is still in the
        // work of a round when the next one starts.
        wake.wait(lock, [&] { return stopping_ || (round_ != seenRound && index < asked_); });
        if (stopping_)
            return;
        seenRound = round_;
        // Too late: the caller's share is done, and so is the work. Its
        // children stay asleep too, and see the next round they are asked
        // for as new.
        if (closed_)
            continue;
        ++running_;
        const std::function<void(std::size_t)>& work = *work_;
        // The threads this one wakes: a tree, whose every thread the round
        // asks for has its parent asked too.
        std::condition_variable* children[2] = {};
        for (std::size_t c = 0; c < 2; ++c)
            if (2 * index + 1 + c < asked_)
                children[c] = wakes_[2 * index + 1 + c].get();
        lock.unlock();
        for (std::condition_variable* child : children)
            if (child != nullptr)
                child->notify_one();
        work(index + 1);
        lock.lock();
        if (--running_ == 0 && closed_)
            done_.notify_one();
    }
}

} // namespace varnis
