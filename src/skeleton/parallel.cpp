#include "skeleton/parallel.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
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

namespace {

// One ForEach as the helpers see it: Work is the loop over the items, run by every helper that
// joins. Guarded by the crew's lock: Wanted, Active.
struct Job {
    std::function<void()> Work;
    // Helpers still wanted: a helper that wakes joins while this is above zero.
    int Wanted = 0;
    // Helpers running Work now.
    int Active = 0;
    // Moved on when the last helper has left the job (Active back to 0 with Wanted 0); Withdraw
    // waits on it.
    std::atomic<std::uint32_t> Left{0};
};

// Helper threads kept for the life of the process, so that a run does not pay for starting and
// ending threads (a few milliseconds on a busy machine, and the pools' thread caches, which
// would be handed back at every end). Any number of runs may offer jobs at once (pictures run
// side by side); a job that finds every helper busy gets new ones, so a run never waits for
// another run's items. A run's calling thread works on its own job too, so a job is finished
// even when no helper joins it.
class Crew {
  public:
    // Asks for helpers helpers on job (which stays alive until Withdraw returns).
    // Helpers missing are not all started here: this thread starts one and goes to its own
    // work, and every helper starts up to two more as it comes up (thread starts cost some
    // 50-100 microseconds each on a busy machine, which the job's calling thread would wait for).
    // Helpers asleep are woken the same way: this thread wakes up to kWakes, and each helper
    // that joins a job wakes up to kWakes more while helpers are still wanted (a wake-up costs
    // the waker 10-20 microseconds on a busy machine, and more when the woken thread takes its
    // core).
    void Offer(Job& job, int helpers) {
        std::unique_lock<std::mutex> guard(lock_);
        job.Wanted = helpers;
        jobs_.push_back(&job);
        wanted_ += helpers;
        const int missing = wanted_ - idle_ - unborn_;
        if (missing > 0) unborn_ += missing;
        const bool birth = ClaimBirth();
        const int wakes = Wakes();
        guard.unlock();
        if (birth) Start();
        for (int i = 0; i < wakes; ++i) nudges_.notify_one();
    }

    // No further helper joins job; returns once those that joined have left it.
    void Withdraw(Job& job) {
        std::unique_lock<std::mutex> guard(lock_);
        wanted_ -= job.Wanted;
        job.Wanted = 0;
        // Helpers not started yet that no job wants any more.
        unborn_ = std::min(unborn_, std::max(0, wanted_ - idle_));
        jobs_.erase(std::remove(jobs_.begin(), jobs_.end(), &job), jobs_.end());
        while (job.Active > 0) {
            const std::uint32_t seen = job.Left.load(std::memory_order_relaxed);
            guard.unlock();
            // The helpers still at work mostly end their last items soon: this thread stays up a
            // while (a wake-up on a busy machine can come milliseconds late), then sleeps.
            AwakeWhile(kEndAwake, [&job, seen] {
                return job.Left.load(std::memory_order_relaxed) == seen;
            });
            job.Left.wait(seen, std::memory_order_relaxed);
            guard.lock();
        }
    }

  private:
    // Helpers woken by one thread, which then goes to its work.
    static constexpr int kWakes = 2;
    // How long a thread that waits on the crew checks before it sleeps, letting other threads
    // have its core between the checks (a wake-up on a busy machine often comes a few hundred
    // microseconds late, and at times milliseconds): a helper without a job, and a calling
    // thread waiting for the helpers' last items.
    static constexpr std::chrono::microseconds kIdleAwake{300};
    static constexpr std::chrono::microseconds kEndAwake{1000};

    // Returns once waiting() is false or the time given has passed.
    template <typename Waiting>
    static void AwakeWhile(std::chrono::microseconds time, const Waiting& waiting) {
        const auto until = std::chrono::steady_clock::now() + time;
        while (waiting() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    }

    // Under the lock: how many helpers asleep the caller is to wake (nudges_.notify_one each,
    // once it has left the lock), at most kWakes and no more than are wanted. The count moves
    // on under the lock, so that a helper going to sleep with an older count does not miss
    // the call (see Serve).
    int Wakes() {
        const int wakes = std::min({kWakes, wanted_, asleep_});
        if (wakes > 0) nudges_.fetch_add(1, std::memory_order_relaxed);
        return wakes;
    }

    // Under the lock: one helper still to be started is counted idle, and true is returned
    // for the caller to start it (Start, without the lock).
    bool ClaimBirth() {
        if (unborn_ == 0) return false;
        --unborn_;
        ++idle_;
        return true;
    }
    void Start() {
        try {
            std::thread(&Crew::Serve, this).detach();
        } catch (const std::system_error&) {
            // No further thread to be had: those there and the calling threads do the work.
            const std::lock_guard<std::mutex> guard(lock_);
            --idle_;
            unborn_ = 0;
        }
    }

    void Serve() {
        std::unique_lock<std::mutex> guard(lock_);
        for (int i = 0; i < 2 && ClaimBirth(); ++i) {
            guard.unlock();
            Start();
            guard.lock();
        }
        for (;;) {
            while (jobs_.empty()) {
                const std::uint32_t seen = nudges_.load(std::memory_order_relaxed);
                ++asleep_;
                guard.unlock();
                // A while awake first: the next job of a phase mostly comes within it, and the
                // helper joins it without waiting to be woken.
                AwakeWhile(kIdleAwake, [this, seen] {
                    return nudges_.load(std::memory_order_relaxed) == seen;
                });
                nudges_.wait(seen, std::memory_order_relaxed);
                guard.lock();
                --asleep_;
            }
            Job* job = jobs_.front();
            --wanted_;
            if (--job->Wanted == 0) jobs_.pop_front();
            ++job->Active;
            --idle_;
            const int wakes = Wakes();
            guard.unlock();
            for (int i = 0; i < wakes; ++i) nudges_.notify_one();
            job->Work();
            guard.lock();
            ++idle_;
            // Under the lock: Withdraw cannot return, and the job go, before the call is made.
            if (--job->Active == 0 && job->Wanted == 0) {
                job->Left.fetch_add(1, std::memory_order_relaxed);
                job->Left.notify_all();
            }
        }
    }

    std::mutex lock_;
    // Moved on under the lock before helpers are woken (Wakes); idle helpers wait on it
    // without the lock. (A condition variable's signal can wait until the threads it woke
    // before have run, which on a busy machine kept a calling thread from its own items for
    // milliseconds; a wait on an atomic and its notify are the bare system calls.)
    std::atomic<std::uint32_t> nudges_{0};
    // Jobs that want helpers, oldest first.
    std::deque<Job*> jobs_;
    // The sum of Wanted over jobs_.
    int wanted_ = 0;
    // Helpers started and not working on a job (counting those started but not yet waiting).
    int idle_ = 0;
    // Helpers wanted and not started yet: the helpers that come up start them.
    int unborn_ = 0;
    // Helpers waiting on nudges_ (or about to).
    int asleep_ = 0;
};

// Never destroyed: its helpers wait on it until the process ends.
Crew& TheCrew() {
    static Crew* crew = new Crew();
    return *crew;
}

}  // namespace

bool ForEach(const std::vector<std::size_t>& order, int threads,
             const std::function<void(std::size_t item)>& work, const std::atomic<bool>* cancel) {
    struct Held {
        std::vector<std::pair<MessageKind, std::string>> Messages;
        std::exception_ptr Failure;
    };
    const std::size_t total = order.size();
    if (total == 0) return true;
    std::vector<Held> held(total);
    // The calling thread keeps the first (largest) item for itself, with the memory and the
    // caches the earlier phases left it; the helpers start from the second. (Were the first item
    // left to whichever thread came first, a helper would take it, and the calling thread would
    // wait for the largest item while it ran on a cold cache.)
    std::atomic<std::size_t> next{1};
    std::atomic<std::size_t> finished{0};
    std::atomic<bool> stopped{false};

    const auto cancelled = [cancel] {
        return cancel != nullptr && cancel->load(std::memory_order_relaxed);
    };
    // Runs the item at place k of the order; false once no further item may start.
    const auto run = [&](std::size_t k) {
        if (stopped.load(std::memory_order_relaxed)) return false;
        if (cancelled()) {
            stopped.store(true, std::memory_order_relaxed);
            return false;
        }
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
        return true;
    };
    const auto worker = [&] {
        for (;;) {
            const std::size_t k = next.fetch_add(1, std::memory_order_relaxed);
            if (k >= total || !run(k)) break;
        }
    };

    const int count = ThreadsFor(threads < 1 ? 1 : threads, total);
    Job job;
    job.Work = worker;
    if (count > 1) TheCrew().Offer(job, count - 1);
    if (run(0)) worker();
    if (count > 1) TheCrew().Withdraw(job);

    for (Held& h : held) {
        for (auto& [kind, text] : h.Messages) ShowMessage(kind, text);
    }
    for (Held& h : held) {
        if (h.Failure) std::rethrow_exception(h.Failure);
    }
    return finished.load() == total;
}

}  // namespace Parallel
