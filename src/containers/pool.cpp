#include "containers/pool.h"

#include <atomic>
#include <mutex>
#include <new>

namespace Pool {

#ifdef SKELETON_NO_POOLS

void* Allocate(std::size_t bytes) { return ::operator new(bytes); }
void Release(void* block, std::size_t) noexcept { ::operator delete(block); }
bool Enabled() { return false; }
ThreadCounts CountsOfThisThread() { return {}; }
std::int64_t SlabBytes() { return 0; }

#else

namespace {

constexpr std::size_t kGrain = 8;
constexpr std::size_t kClasses = kLargestPooled / kGrain;
constexpr std::size_t kSlabBytes = std::size_t(64) * 1024;
constexpr std::size_t kSlabAlignment = 64;
// Blocks per batch that moves between a thread and the depot.
constexpr std::int64_t kBatch = 256;

// A free block. The first block of a batch in the depot also holds the next batch and its length.
struct Block {
    Block* Next;
    Block* NextBatch;
    std::int64_t Length;
};
constexpr std::size_t kSmallest = sizeof(Block);

// Size class of a request: blocks of (index + 1) * kGrain bytes, at least kSmallest.
std::size_t ClassOf(std::size_t bytes) {
    if (bytes < kSmallest) bytes = kSmallest;
    return (bytes + kGrain - 1) / kGrain - 1;
}
constexpr std::size_t BlockBytes(std::size_t sizeClass) { return (sizeClass + 1) * kGrain; }

// Shared by all threads, under Lock: batches of free blocks per size class, and every slab.
struct Depot {
    std::mutex Lock;
    Block* Batches[kClasses] = {};
    // Batches per class, written under Lock and read without it: a thread carving a slab asks
    // on every block whether freed blocks wait here, and must not take the lock for that.
    std::atomic<std::int64_t> Stocked[kClasses] = {};
    // Slabs in a chain through their first word, so that they stay reachable for leak checkers.
    void* Slabs = nullptr;
};
// Never destroyed: threads may free blocks while the process exits.
Depot& TheDepot() {
    static Depot* depot = new Depot();
    return *depot;
}
std::atomic<std::int64_t> slabBytes{0};

// A new slab, chained into the depot; the first kSlabAlignment bytes hold the chain.
char* NewSlab() {
    void* slab = ::operator new(kSlabBytes, std::align_val_t(kSlabAlignment));
    Depot& depot = TheDepot();
    {
        const std::lock_guard<std::mutex> guard(depot.Lock);
        *static_cast<void**>(slab) = depot.Slabs;
        depot.Slabs = slab;
    }
    slabBytes.fetch_add(std::int64_t(kSlabBytes), std::memory_order_relaxed);
    return static_cast<char*>(slab);
}

// Puts a chain of length blocks (first .. last) into the depot as one batch.
void HandToDepot(std::size_t sizeClass, Block* first, std::int64_t length) {
    Depot& depot = TheDepot();
    first->Length = length;
    const std::lock_guard<std::mutex> guard(depot.Lock);
    first->NextBatch = depot.Batches[sizeClass];
    depot.Batches[sizeClass] = first;
    depot.Stocked[sizeClass].fetch_add(1, std::memory_order_relaxed);
}

// One batch from the depot (its length in length), or nullptr.
// A batch handed in just now may be missed (a fresh block is carved instead): harmless.
Block* TakeFromDepot(std::size_t sizeClass, std::int64_t& length) {
    Depot& depot = TheDepot();
    if (depot.Stocked[sizeClass].load(std::memory_order_relaxed) == 0) return nullptr;
    const std::lock_guard<std::mutex> guard(depot.Lock);
    Block* batch = depot.Batches[sizeClass];
    if (batch == nullptr) return nullptr;
    depot.Batches[sizeClass] = batch->NextBatch;
    depot.Stocked[sizeClass].fetch_sub(1, std::memory_order_relaxed);
    length = batch->Length;
    return batch;
}

struct SizeList {
    Block* Free = nullptr;
    std::int64_t Count = 0;
    // The part of this thread's last slab of the class not handed out yet.
    char* Carve = nullptr;
    char* CarveEnd = nullptr;
};

// One thread's lists. When the thread ends, its free blocks and the uncarved rest of its slabs go
// to the depot; blocks freed on the thread after that go there directly (see Gone).
struct ThreadCache {
    SizeList Lists[kClasses];
    ThreadCounts Counts;

    ~ThreadCache();
};

thread_local ThreadCache cache;
// Set once cache is destroyed; a plain flag, valid to the thread's last instruction.
thread_local bool gone = false;

ThreadCache::~ThreadCache() {
    for (std::size_t c = 0; c < kClasses; ++c) {
        SizeList& list = Lists[c];
        const std::size_t size = BlockBytes(c);
        while (list.Carve != nullptr && list.Carve + size <= list.CarveEnd) {
            auto* b = reinterpret_cast<Block*>(list.Carve);
            list.Carve += size;
            b->Next = list.Free;
            list.Free = b;
            ++list.Count;
        }
        if (list.Free != nullptr) HandToDepot(c, list.Free, list.Count);
        list = SizeList{};
    }
    gone = true;
}

// The slow path of a thread whose cache is gone: one block straight from the depot.
void* AllocateWithoutCache(std::size_t sizeClass) {
    Depot& depot = TheDepot();
    {
        const std::lock_guard<std::mutex> guard(depot.Lock);
        Block* batch = depot.Batches[sizeClass];
        if (batch != nullptr) {
            Block* rest = batch->Next;
            if (rest != nullptr) {
                rest->NextBatch = batch->NextBatch;
                rest->Length = batch->Length - 1;
                depot.Batches[sizeClass] = rest;
            } else {
                depot.Batches[sizeClass] = batch->NextBatch;
                depot.Stocked[sizeClass].fetch_sub(1, std::memory_order_relaxed);
            }
            return batch;
        }
    }
    // A whole slab for one block: only objects made while a thread is being torn down come here.
    char* slab = NewSlab();
    const std::size_t size = BlockBytes(sizeClass);
    Block* chain = nullptr;
    std::int64_t length = 0;
    for (char* p = slab + kSlabAlignment + size; p + size <= slab + kSlabBytes; p += size) {
        auto* b = reinterpret_cast<Block*>(p);
        b->Next = chain;
        chain = b;
        ++length;
    }
    if (chain != nullptr) HandToDepot(sizeClass, chain, length);
    return slab + kSlabAlignment;
}

// Blocks freed before come first (from the depot), then the rest of the thread's slab, then a new
// slab: untouched memory is touched last.
void* Refill(SizeList& list, std::size_t sizeClass) {
    std::int64_t length = 0;
    if (Block* batch = TakeFromDepot(sizeClass, length)) {
        list.Free = batch->Next;
        list.Count = length - 1;
        return batch;
    }
    const std::size_t size = BlockBytes(sizeClass);
    if (list.Carve == nullptr || list.Carve + size > list.CarveEnd) {
        char* slab = NewSlab();
        ++cache.Counts.Slabs;
        list.Carve = slab + kSlabAlignment;
        list.CarveEnd = slab + kSlabBytes;
    }
    void* block = list.Carve;
    list.Carve += size;
    return block;
}

}  // namespace

void* Allocate(std::size_t bytes) {
    if (bytes > kLargestPooled) return ::operator new(bytes);
    const std::size_t sizeClass = ClassOf(bytes);
    if (gone) return AllocateWithoutCache(sizeClass);
    ++cache.Counts.Allocations;
    SizeList& list = cache.Lists[sizeClass];
    Block* b = list.Free;
    if (b == nullptr) return Refill(list, sizeClass);
    list.Free = b->Next;
    // The next block of the list is cold as a rule (freed a while ago, anywhere): fetched now,
    // it is in the cache when the next object of its size is made in it.
    if (list.Free != nullptr) __builtin_prefetch(list.Free, 1);
    --list.Count;
    return b;
}

void Release(void* block, std::size_t bytes) noexcept {
    if (block == nullptr) return;
    if (bytes > kLargestPooled) {
        ::operator delete(block);
        return;
    }
    const std::size_t sizeClass = ClassOf(bytes);
    auto* b = static_cast<Block*>(block);
    if (gone) {
        b->Next = nullptr;
        HandToDepot(sizeClass, b, 1);
        return;
    }
    SizeList& list = cache.Lists[sizeClass];
    b->Next = list.Free;
    list.Free = b;
    if (++list.Count < 2 * kBatch) return;
    // Keep kBatch blocks, hand the other kBatch to the depot for the threads that allocate.
    Block* last = b;
    for (std::int64_t i = 1; i < kBatch; ++i) last = last->Next;
    list.Free = last->Next;
    last->Next = nullptr;
    list.Count -= kBatch;
    HandToDepot(sizeClass, b, kBatch);
}

bool Enabled() { return true; }

ThreadCounts CountsOfThisThread() { return gone ? ThreadCounts{} : cache.Counts; }

std::int64_t SlabBytes() { return slabBytes.load(std::memory_order_relaxed); }

#endif

}  // namespace Pool
