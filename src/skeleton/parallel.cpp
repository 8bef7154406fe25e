#include "skeleton/parallel.h"

#include <algorithm>
#include <exception>
#include <string>
#include <system_error>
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
             const std::function<void(std::size_t item)>& work, const std::atomic<bool>* cancel) {
    struct Held {
        std::vector<std::pair<MessageKind, std::string>> Messages;
        std::exception_ptr Failure;
    };
    const std::size_t total = order.size();
    std::vector<Held> held(total);
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> finished{0};
    std::atomic<bool> stopped{false};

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
            const ScopedMessageHandler capture([&mine](MessageKind kind, const std::string& text) {
                mine.Messages.emplace_back(kind, text);
            });
            try {
                work(item);
                finished.fetch_add(1, std::memory_order_relaxed);
            } catch (...) {
                mine.Failure = std::current_exception();
                stopped.store(true, std::memory_order_relaxed);
            }
        }
    };

    // The calling thread works too: it takes the first (largest) item, with the memory and the
    // caches the earlier phases left it.
    const int count = ThreadsFor(threads < 1 ? 1 : threads, total);
    std::vector<std::thread> helpers;
    helpers.reserve(static_cast<std::size_t>(count - 1));
    try {
        for (int i = 1; i < count; ++i) helpers.emplace_back(worker);
    } catch (const std::system_error&) {
        // No further thread to be had: those started and the calling thread do the work.
    }
    worker();
    for (std::thread& t : helpers) t.join();

    for (Held& h : held) {
        for (auto& [kind, text] : h.Messages) ShowMessage(kind, text);
    }
    for (Held& h : held) {
        if (h.Failure) std::rethrow_exception(h.Failure);
    }
    return finished.load() == total;
}

}  // namespace Parallel
