#pragma once
// Work on independent items (the connected components of a figure) spread over a few threads:
// the calling thread and helpers that are kept between runs (started when a run wants more than
// are free, never ended), so that a run costs no thread starts.

#include <atomic>
#include <cstddef>
#include <functional>
#include <vector>

namespace Parallel {

// The number of threads a run uses when it is asked for threads (0 meaning the machine's
// cores): at least 1, and never more than there are items.
int ThreadsFor(int requested, std::size_t items);

// The machine's cores as std::thread::hardware_concurrency reports them, at least 1.
int MachineCores();

// Calls work(i) once for every i in order (a permutation of 0 .. order.size() - 1; the big items
// first spread the load best) on `threads` threads, the calling thread one of them; the first
// item of the order runs on the calling thread. Each item runs whole on one thread, and no item
// runs after ForEach has returned. Before an item starts, cancel is read: once it is true no further
// item starts, and ForEach returns false after the running ones have ended (true when every
// item ran). Messages that an item shows (ShowMessage) are held and shown afterwards on the
// calling thread, in item order, through the calling thread's handler. An exception thrown by
// an item is rethrown here once every thread has ended (the first one by item order).
bool ForEach(const std::vector<std::size_t>& order, int threads,
             const std::function<void(std::size_t item)>& work,
             const std::atomic<bool>* cancel = nullptr);

}  // namespace Parallel
