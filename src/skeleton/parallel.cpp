#include "skeleton/parallel.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "figure/messages.h"

namespace Parallel {

int MachineCores() {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : static_cast<int>(std::min(cores, 1024u));
}

int ThreadsFor(int requested, std::size_t items) {
    const int wanted = requested <= 0 ? MachineCores() : requested;
    const std::size_t most = std::max<std::size_t>(items, 1);
    return static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(wanted), most));
}

bool ForEach(const std::vector<std::size_t>& order, int threads,
             const std::function<void(std::size_t item)>& work, const std::atomic<bool>* cancel,
             const std::function<void(std::size_t finished, std::size_t total)>& done) {
    struct Held {
        std::vector<std::pair<MessageKind, std::string>> Messages;
        std::exception_ptr Failure;
    };
    const std::size_t total = order.size();
    std::vector<Held> held(total);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stopped{false};
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t finished = 0;
    int running = 0;

    const auto cancelled = [cancel] {
        return cancel != nullptr && cancel->load(std::memory_order_relaxed);
    };
    const auto worker = [&] {
        for (;;) {
            if (stopped.load(std::memory_order_relaxed)) break;
            if (cancelled()) {
                stopped.store(true, std::memory_order_relaxed);
                break;
            }
            const std::size_t k = next.fetch_add(1, std::memory_order_relaxed);
            if (k >= total) break;
            const std::size_t item = order[k];
            Held& mine = held[item];
            {
                const ScopedMessageHandler capture(
                    [&mine](MessageKind kind, const std::string& text) {
                        mine.Messages.emplace_back(kind, text);
                    });
                try {
                    work(item);
                } catch (...) {
                    mine.Failure = std::current_exception();
                    stopped.store(true, std::memory_order_relaxed);
                }
            }
            const std::lock_guard<std::mutex> lock(mutex);
            ++finished;
            changed.notify_one();
        }
        const std::lock_guard<std::mutex> lock(mutex);
        --running;
        changed.notify_one();
    };

    const int count = ThreadsFor(threads < 1 ? 1 : threads, total);
    std::vector<std::thread> pool;
    pool.reserve(static_cast<std::size_t>(count));
    {
        const std::lock_guard<std::mutex> lock(mutex);
        running = count;
    }
    try {
        for (int i = 0; i < count; ++i) pool.emplace_back(worker);
    } catch (...) {
        // No thread to be had: the ones started finish the work, or the calling thread does.
        const std::lock_guard<std::mutex> lock(mutex);
        running -= count - static_cast<int>(pool.size());
    }
    if (pool.empty()) {
        ++running;
        worker();
    }
    {
        std::unique_lock<std::mutex> lock(mutex);
        std::size_t reported = 0;
        for (;;) {
            changed.wait(lock, [&] { return running == 0 || finished != reported; });
            if (finished != reported && done) {
                reported = finished;
                lock.unlock();
                done(reported, total);
                lock.lock();
            } else {
                reported = finished;
            }
            if (running == 0) break;
        }
    }
    for (std::thread& t : pool) t.join();

    for (Held& h : held) {
        for (auto& [kind, text] : h.Messages) ShowMessage(kind, text);
    }
    for (Held& h : held) {
        if (h.Failure) std::rethrow_exception(h.Failure);
    }
    return finished == total;
}

}  // namespace Parallel
