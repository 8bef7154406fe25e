#include "containers/pool.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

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
// The smallest block; a size class holds blocks of (index + 1) * kGrain bytes, at least this.
constexpr std::size_t kSmallest = 24;
// Blocks start after the header, 64-aligned.
constexpr std::size_t kHeaderBytes = 448;
constexpr std::size_t kMostBlocks = (kSlabBytes - kHeaderBytes) / kSmallest;
constexpr std::size_t kWords = (kMostBlocks + 63) / 64;
static_assert(kWords <= 64, "one summary word per slab");

std::size_t ClassOf(std::size_t bytes) {
    if (bytes < kSmallest) bytes = kSmallest;
    return (bytes + kGrain - 1) / kGrain - 1;
}
constexpr std::size_t BlockBytes(std::size_t sizeClass) { return (sizeClass + 1) * kGrain; }

// A slab of one size class. Free blocks are bits in Free (bit i of word w: block 64 w + i), so
// that blocks are handed out in address order whatever the order they were freed in: objects made
// together lie together on every run, not only on the first. Summary has bit w set whenever word
// w may hold free blocks (it may also be set for an empty word).
//
// Any thread frees into any slab (an atomic or on one word); a thread allocates by taking a whole
// word of free blocks at once (clearing its summary bit, then exchanging the word for 0) and
// handing its blocks out without further atomics.
struct Slab {
    std::atomic<std::uint64_t> Summary{0};
    std::uint32_t Blocks = 0;
    std::uint32_t Size = 0;
    std::atomic<std::uint64_t> Free[kWords];
};
static_assert(sizeof(Slab) <= kHeaderBytes);

// floor(offset / size) for offset < 2^16 by a multiplication: exact for every size < 2^16.
constexpr std::uint64_t Reciprocal(std::size_t size) {
    return ((std::uint64_t(1) << 32) + size - 1) / size;
}
struct Reciprocals {
    std::uint64_t Of[kClasses] = {};
    constexpr Reciprocals() {
        for (std::size_t c = 0; c < kClasses; ++c) Of[c] = Reciprocal(BlockBytes(c));
    }
};
constexpr Reciprocals kReciprocals;

char* BlockAt(Slab* slab, std::size_t index) {
    return reinterpret_cast<char*>(slab) + kHeaderBytes + index * slab->Size;
}

std::size_t ClassOfSlab(const Slab* slab) { return slab->Size / kGrain - 1; }

// The address space in 64 KiB windows (47-bit addresses: 2^31 windows), a slab being the one that
// begins in its window (at most one does, slabs being 64 KiB long). Two levels: 2^15 ranges of
// 4 GiB, each with its tables made on first use (zero pages until written).
constexpr int kWindowBits = 16;
constexpr std::size_t kWindowsPerRange = std::size_t(1) << 16;
constexpr std::size_t kRanges = std::size_t(1) << 15;
static_assert(kSlabBytes == std::size_t(1) << kWindowBits);

// Which slabs of a class may hold free words: one bit per window, in a tree of 64-bit words (a bit
// of a word is set whenever the word below it may have a bit set; the bit of a slab whenever its
// Summary may be non-zero), so that the lowest slab with free words at or after any window is found
// in six steps however many slabs the class has. Window v lies under bit (v >> kShift[l]) of level
// l, in the word of level l that covers the windows with the same v >> kShift[l + 1]. Levels 0 to 2
// (the windows of one range) are kept with the range; levels 3 to 5 (the ranges) with the class.
//
// A bit is set after the word below it changed (when not set already) and cleared only by a thread
// that found the word below empty, which then looks at that word again and sets the bit back if it
// has filled meanwhile: with every access sequentially consistent, a word that holds bits always
// ends with its bit set above it. A bit may stay set over an empty word until a search passes.
constexpr int kLevels = 6;
constexpr int kShift[kLevels + 1] = {0, 6, 12, 16, 22, 28, 34};
static_assert(kShift[3] == kWindowBits &&
              (std::size_t(1) << kShift[6]) >= kRanges * kWindowsPerRange);

// The words of every class side by side (the class the last index): a run of allocations over
// several classes touches the same few pages of the tables, not some of each class's own, each of
// which costs a page fault the first time (two, when it is read before it is written).
struct RangeBits {
    std::atomic<std::uint64_t> Top[kClasses];
    std::atomic<std::uint64_t> Middle[16][kClasses];
    std::atomic<std::uint64_t> Windows[1024][kClasses];
};
struct ClassBits {
    std::atomic<std::uint64_t> Top[kClasses];
    std::atomic<std::uint64_t> Middle[8][kClasses];
    std::atomic<std::uint64_t> Ranges[512][kClasses];
};
ClassBits classBits;

// One range: for each of its windows the slab that begins there, and each class's bits of them.
struct Range {
    std::atomic<Slab*> Windows[kWindowsPerRange];
    RangeBits Bits;
};
std::atomic<Range*> ranges[kRanges];

Range* RangeOf(std::uint64_t window) {
    return ranges[window >> 16].load(std::memory_order_acquire);
}

std::atomic<Slab*>& WindowEntry(std::uint64_t window) {
    return RangeOf(window)->Windows[window & (kWindowsPerRange - 1)];
}

// The word of level `level` of the class above window v, and the bit of v in it.
std::atomic<std::uint64_t>& WordOf(std::size_t sizeClass, int level, std::uint64_t v) {
    switch (level) {
        case 0:
            return RangeOf(v)->Bits.Windows[(v >> 6) & 1023][sizeClass];
        case 1:
            return RangeOf(v)->Bits.Middle[(v >> 12) & 15][sizeClass];
        case 2:
            return RangeOf(v)->Bits.Top[sizeClass];
        case 3:
            return classBits.Ranges[v >> 22][sizeClass];
        case 4:
            return classBits.Middle[v >> 28][sizeClass];
        default:
            return classBits.Top[sizeClass];
    }
}
std::uint64_t BitOf(int level, std::uint64_t v) {
    const int width = kShift[level + 1] - kShift[level];
    return std::uint64_t(1) << ((v >> kShift[level]) & ((std::uint64_t(1) << width) - 1));
}

// Sets the bit of window v from level `level` up, as far as it was not set.
void Mark(std::size_t sizeClass, int level, std::uint64_t v) {
    for (; level < kLevels; ++level) {
        std::atomic<std::uint64_t>& word = WordOf(sizeClass, level, v);
        const std::uint64_t bit = BitOf(level, v);
        if ((word.load() & bit) != 0) return;
        word.fetch_or(bit);
    }
}

std::uint64_t WindowOf(const Slab* slab) {
    return reinterpret_cast<std::uintptr_t>(slab) >> kWindowBits;
}

// Marks word w of the slab as holding free blocks. Called after the blocks' bits are set: a
// thread taking the word clears the summary bit before it exchanges the word, so either it sees
// the bits or this sees the bit cleared and sets it again; the same between the summary and the
// slab's bit in its class.
void Announce(Slab* slab, std::size_t w) {
    const std::uint64_t bit = std::uint64_t(1) << w;
    if ((slab->Summary.load() & bit) != 0) return;
    slab->Summary.fetch_or(bit);
    Mark(ClassOfSlab(slab), 0, WindowOf(slab));
}

// Gives back the blocks of mask in word w of the slab.
void GiveBack(Slab* slab, std::size_t w, std::uint64_t mask) {
    if (mask == 0) return;
    slab->Free[w].fetch_or(mask);
    Announce(slab, w);
}

// Takes the lowest word of free blocks of the slab: its index in w and its blocks; 0 when the
// slab has none.
std::uint64_t TakeWord(Slab* slab, std::size_t& w) {
    for (;;) {
        const std::uint64_t summary = slab->Summary.load();
        if (summary == 0) return 0;
        w = std::size_t(__builtin_ctzll(summary));
        slab->Summary.fetch_and(~(std::uint64_t(1) << w));
        if (const std::uint64_t mask = slab->Free[w].exchange(0)) return mask;
    }
}

// A word of free blocks from the lowest slab of the class at or after window `from` whose bit is
// set under the word of level `level` above window v: the slab (nullptr when none), the word's
// index and blocks. Bits found over empty words are cleared on the way.
Slab* LowestFrom(std::size_t sizeClass, int level, std::uint64_t v, std::uint64_t from,
                 std::size_t& w, std::uint64_t& mask) {
    std::atomic<std::uint64_t>& word = WordOf(sizeClass, level, v);
    const int shift = kShift[level];
    const std::uint64_t base = v >> kShift[level + 1] << kShift[level + 1];
    std::uint64_t lowestBit = from > base ? (from - base) >> shift : 0;
    while (lowestBit < 64) {
        const std::uint64_t bits = word.load() & (~std::uint64_t(0) << lowestBit);
        if (bits == 0) return nullptr;
        const auto b = std::uint64_t(__builtin_ctzll(bits));
        const std::uint64_t bit = std::uint64_t(1) << b;
        const std::uint64_t child = base + (b << shift);
        if (level == 0) {
            Slab* slab = WindowEntry(child).load(std::memory_order_acquire);
            if ((mask = TakeWord(slab, w)) != 0) return slab;
            // No free word: the slab's bit goes, unless a word was freed meanwhile.
            word.fetch_and(~bit);
            if ((mask = TakeWord(slab, w)) != 0) {
                if (slab->Summary.load() != 0) Mark(sizeClass, 0, child);
                return slab;
            }
        } else {
            if (Slab* slab =
                    LowestFrom(sizeClass, level - 1, child, std::max(from, child), w, mask))
                return slab;
            std::atomic<std::uint64_t>& below = WordOf(sizeClass, level - 1, child);
            if (below.load() == 0) {
                word.fetch_and(~bit);
                if (below.load() != 0) {
                    // Filled meanwhile: its bit back, and a look at it again.
                    Mark(sizeClass, level, child);
                    continue;
                }
            }
        }
        lowestBit = b + 1;
    }
    return nullptr;
}

// Shared by all threads: the lock under which slabs are made.
struct Depot {
    std::mutex Lock;
};
// Never destroyed: threads may free blocks while the process exits.
Depot& TheDepot() {
    static Depot* depot = new Depot();
    return *depot;
}
std::atomic<std::int64_t> slabBytes{0};

// Under the depot's lock. Makes the tables of the range the slab begins in and of the one its end
// lies in, which SlabOf looks at for the slab's last blocks.
void MapSlab(Slab* slab) {
    const std::uint64_t window = WindowOf(slab);
    if ((window + 1) >> 16 >= kRanges) throw std::bad_alloc();
    for (const std::uint64_t r : {window >> 16, (window + 1) >> 16}) {
        std::atomic<Range*>& range = ranges[r];
        if (range.load(std::memory_order_relaxed) == nullptr) {
            void* tables = std::calloc(1, sizeof(Range));
            if (tables == nullptr) throw std::bad_alloc();
            range.store(static_cast<Range*>(tables), std::memory_order_release);
        }
    }
    WindowEntry(window).store(slab, std::memory_order_release);
    // The class's words above the window written now (an or of nothing): the first access to a
    // page of the tables is then a write, one page fault, where a first read (a search, or the
    // test before a mark) would map the zero page and the write after it fault again.
    for (int level = 0; level < kLevels; ++level)
        WordOf(ClassOfSlab(slab), level, window).fetch_or(0);
}

// The slab of a pooled block: mapped before the block was first handed out. A block's slab
// begins in the block's window or in the one before.
Slab* SlabOf(std::uintptr_t address) {
    const std::uint64_t window = address >> kWindowBits;
    Slab* slab = WindowEntry(window).load(std::memory_order_relaxed);
    if (slab == nullptr || reinterpret_cast<std::uintptr_t>(slab) > address)
        slab = WindowEntry(window - 1).load(std::memory_order_relaxed);
    return slab;
}

std::size_t WordsOf(const Slab* slab) { return (slab->Blocks + 63) / 64; }

// Every block of word w of the slab.
std::uint64_t WholeWord(const Slab* slab, std::size_t w) {
    const std::size_t inWord = std::min<std::size_t>(64, slab->Blocks - 64 * w);
    return inWord == 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << inWord) - 1;
}

// A new slab of the class. Its blocks are not marked free: the thread that made it carves it word
// by word (see SizeList), so that threads do not share a slab while they fill it.
Slab* NewSlab(std::size_t sizeClass) {
    // One slab at a time from the heap, which can place it in the room earlier phases freed.
    auto* slab = new (::operator new(kSlabBytes, std::align_val_t(kSlabAlignment))) Slab();
    const std::size_t size = BlockBytes(sizeClass);
    slab->Size = std::uint32_t(size);
    slab->Blocks = std::uint32_t((kSlabBytes - kHeaderBytes) / size);
    {
        const std::lock_guard<std::mutex> guard(TheDepot().Lock);
        MapSlab(slab);
    }
    slabBytes.fetch_add(std::int64_t(kSlabBytes), std::memory_order_relaxed);
    return slab;
}

// A word of free blocks of the class: first from `from` (the slab the thread took its last word
// from), then from the lowest slab with free words after it, then from the lowest of all. Its
// slab (nullptr when no slab of the class has a free word), word and blocks.
Slab* FindWord(std::size_t sizeClass, Slab* from, std::size_t& w, std::uint64_t& mask) {
    std::uint64_t after = 0;
    if (from != nullptr) {
        if ((mask = TakeWord(from, w)) != 0) return from;
        after = WindowOf(from) + 1;
    }
    if (Slab* slab = LowestFrom(sizeClass, kLevels - 1, 0, after, w, mask)) return slab;
    if (after == 0) return nullptr;
    return LowestFrom(sizeClass, kLevels - 1, 0, 0, w, mask);
}

struct SizeList {
    // The word of free blocks this thread took: its slab, index and the blocks not handed out.
    Slab* Current = nullptr;
    std::size_t Word = 0;
    std::uint64_t Mask = 0;
    // The address of the word's first block.
    char* Base = nullptr;
    // The slab this thread made last, and its first word not handed out yet: the words from there
    // on belong to no one else until the thread ends.
    Slab* Carve = nullptr;
    std::size_t CarveWord = 0;
    // Blocks this thread freed in one word of one slab (Pending, of the word whose blocks lie
    // from PendingStart to PendingEnd), marked free in the slab with one atomic or once a block
    // of another word is freed: neighbours made together are mostly freed together.
    Slab* PendingSlab = nullptr;
    std::size_t PendingWord = 0;
    std::uint64_t Pending = 0;
    std::uintptr_t PendingStart = 0;
    std::uintptr_t PendingEnd = 0;
};

void Flush(SizeList& list) {
    if (list.Pending != 0) GiveBack(list.PendingSlab, list.PendingWord, list.Pending);
    list.Pending = 0;
    list.PendingStart = list.PendingEnd = 0;
}

// One thread's lists. When the thread ends, the blocks it took and did not hand out are given
// back; a thread whose cache is gone takes one block at a time (see gone).
struct ThreadCache {
    SizeList Lists[kClasses];
    ThreadCounts Counts;

    ~ThreadCache();
};

thread_local ThreadCache cache;
// Set once cache is destroyed; a plain flag, valid to the thread's last instruction.
thread_local bool gone = false;

// Gives back the blocks of the list: the rest of its word and the words of its slab not carved.
void Retire(SizeList& list) {
    Flush(list);
    if (list.Current != nullptr) GiveBack(list.Current, list.Word, list.Mask);
    if (list.Carve != nullptr) {
        for (std::size_t w = list.CarveWord; w < WordsOf(list.Carve); ++w)
            GiveBack(list.Carve, w, WholeWord(list.Carve, w));
    }
    list = SizeList{};
}

ThreadCache::~ThreadCache() {
    for (SizeList& list : Lists) Retire(list);
    gone = true;
}

// The next word of free blocks into the list: from the slabs of the class, else a new slab.
// Returns whether a new slab was made.
bool Refill(SizeList& list, std::size_t sizeClass) {
    Flush(list);
    bool made = false;
    if (list.Carve != nullptr && list.CarveWord < WordsOf(list.Carve)) {
        list.Current = list.Carve;
        list.Word = list.CarveWord++;
        list.Mask = WholeWord(list.Carve, list.Word);
    } else if (Slab* s = FindWord(sizeClass, list.Current, list.Word, list.Mask)) {
        list.Current = s;
    } else {
        list.Carve = list.Current = NewSlab(sizeClass);
        list.CarveWord = 1;
        list.Word = 0;
        list.Mask = WholeWord(list.Carve, 0);
        made = true;
    }
    list.Base = BlockAt(list.Current, 64 * list.Word);
    return made;
}

void* HandOut(SizeList& list, std::size_t size) {
    const std::uint64_t mask = list.Mask;
    list.Mask = mask & (mask - 1);
    return list.Base + std::size_t(__builtin_ctzll(mask)) * size;
}

// A thread whose cache is gone: one block, the rest of its word given back at once.
void* AllocateWithoutCache(std::size_t sizeClass) {
    SizeList list;
    Refill(list, sizeClass);
    void* block = HandOut(list, BlockBytes(sizeClass));
    Retire(list);
    return block;
}

}  // namespace

void* Allocate(std::size_t bytes) {
    if (bytes > kLargestPooled) return ::operator new(bytes);
    const std::size_t sizeClass = ClassOf(bytes);
    if (gone) return AllocateWithoutCache(sizeClass);
    ++cache.Counts.Allocations;
    SizeList& list = cache.Lists[sizeClass];
    if (list.Mask == 0 && Refill(list, sizeClass)) ++cache.Counts.Slabs;
    return HandOut(list, BlockBytes(sizeClass));
}

void Release(void* block, std::size_t bytes) noexcept {
    if (block == nullptr) return;
    if (bytes > kLargestPooled) {
        ::operator delete(block);
        return;
    }
    const std::size_t sizeClass = ClassOf(bytes);
    const auto address = reinterpret_cast<std::uintptr_t>(block);
    const std::uint64_t recip = kReciprocals.Of[sizeClass];
    Slab* slab = nullptr;
    std::uintptr_t first = 0;
    std::size_t index = 0;
    if (!gone) {
        SizeList& list = cache.Lists[sizeClass];
        if (address - list.PendingStart < list.PendingEnd - list.PendingStart) {
            list.Pending |= std::uint64_t(1) << (((address - list.PendingStart) * recip) >> 32);
            return;
        }
        Flush(list);
        slab = SlabOf(address);
        first = reinterpret_cast<std::uintptr_t>(slab) + kHeaderBytes;
        index = std::size_t(((address - first) * recip) >> 32);
        list.PendingSlab = slab;
        list.PendingWord = index / 64;
        list.Pending = std::uint64_t(1) << (index % 64);
        list.PendingStart = first + 64 * list.PendingWord * BlockBytes(sizeClass);
        // Not beyond the slab's last block: the next slab may follow at once.
        list.PendingEnd = std::min(list.PendingStart + 64 * BlockBytes(sizeClass),
                                   first + std::uintptr_t(slab->Blocks) * BlockBytes(sizeClass));
        return;
    }
    slab = SlabOf(address);
    first = reinterpret_cast<std::uintptr_t>(slab) + kHeaderBytes;
    index = std::size_t(((address - first) * recip) >> 32);
    GiveBack(slab, index / 64, std::uint64_t(1) << (index % 64));
}

bool Enabled() { return true; }

ThreadCounts CountsOfThisThread() { return gone ? ThreadCounts{} : cache.Counts; }

std::int64_t SlabBytes() { return slabBytes.load(std::memory_order_relaxed); }

#endif

}  // namespace Pool
