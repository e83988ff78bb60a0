#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace varnis {

// Threads kept waiting between searches: starting a thread costs about what
// a search of a large image does, waking one far less. They are started the
// first time they are asked for and end with the program. A child made by
// fork has none of them, and must not Run.
class WorkerThreads final {
public:
    // The program's one set. It is never destroyed, so that no search can
    // outlive it: its threads wait until the program ends.
    static WorkerThreads& Shared();

    WorkerThreads() = default;
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;
    ~WorkerThreads();

    // Runs work(0) on the calling thread and work(1) to work(threads - 1) on
    // threads of the set beside it, and returns when every call begun has
    // returned. A thread that wakes only after work(0) has returned does
    // not run the work, and fewer run when no more threads can be started:
    // each call's work must do its share when the others never run, as
    // work taken from a shared counter does. Waiting for a late wake would
    // cost more than that thread brings. The work must not throw. One Run
    // at a time: another caller waits.
    void Run(std::size_t threads, const std::function<void(std::size_t)>& work);

private:
    // How long Run looks for the last threads to finish before it sleeps.
    static constexpr std::chrono::microseconds LookBeforeSleeping{1000};

    void Serve(std::size_t index, std::size_t seenRound);

    std::mutex runMutex_; // one Run at a time
    std::mutex mutex_;
    // One for each thread of the set, so that a Run wakes only the first
    // and each woken thread wakes two more, rather than the caller paying
    // for every thread's wake before its own share of the work (on a
    // virtual machine a wake can take a tenth of a millisecond).
    std::vector<std::unique_ptr<std::condition_variable>> wakes_;
    std::condition_variable done_;
    std::vector<std::thread> threads_;
    const std::function<void(std::size_t)>* work_ = nullptr;
    std::size_t asked_ = 0;   // threads of the set that may run the work
    std::atomic<std::size_t> running_{0}; // of them, those in the work now
    bool closed_ = true;      // work(0) has returned: no thread starts it
    std::size_t round_ = 0;   // counts the Runs, so each thread runs each once
    bool stopping_ = false;
};

} // namespace varnis
