#include "search/WorkerThreads.h"

#include <algorithm>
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
    wake_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
}

void WorkerThreads::Run(std::size_t threads, const std::function<void(std::size_t)>& work) {
    const std::lock_guard run(runMutex_);
    const std::size_t helpers = threads == 0 ? 0 : threads - 1;
    // Only Run changes round_, one at a time: a new thread waits for the
    // round after this one.
    while (threads_.size() < helpers) {
        try {
            threads_.emplace_back(&WorkerThreads::Serve, this, threads_.size(), round_);
        } catch (const std::system_error&) {
            break; // the system gives no more: those there are do the work
        }
    }
    {
        const std::lock_guard lock(mutex_);
        work_ = &work;
        asked_ = std::min(helpers, threads_.size());
        running_ = asked_;
        ++round_;
    }
    wake_.notify_all();
    work(0);
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return running_ == 0; });
    work_ = nullptr;
}

void WorkerThreads::Serve(std::size_t index, std::size_t seenRound) {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || round_ != seenRound; });
        if (stopping_)
            return;
        seenRound = round_;
        // A Run waits for every thread it asks for, so none misses a round
        // it was asked for.
        if (index >= asked_)
            continue;
        const std::function<void(std::size_t)>& work = *work_;
        lock.unlock();
        work(index + 1);
        lock.lock();
        if (--running_ == 0)
            done_.notify_one();
    }
}

} // namespace varnis
