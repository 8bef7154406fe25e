#pragma once
// Size-class pools for the many small objects of a figure (points, sites, couples, triplets,
// discs, nodes, bones): blocks in multiples of 8 bytes up to kLargestPooled, carved from large
// slabs of one size class each.
//
// Free blocks are bits in their slab, and a thread hands out blocks in address order: the lowest
// free word of 64 blocks of the next slab of the class that has one, in address order (from the
// thread's last slab on, then from the lowest), found at once by a tree of bits over the slabs of
// each class with free words. So objects made together lie together on every run of a process,
// however the objects of the runs before were freed.
//
// Safe on any number of threads: a block may be freed on any thread (an atomic or in its slab,
// one for the blocks of a word a thread frees one after the other); a thread fills the slab it
// made alone, takes words of freed blocks anywhere once it is full, and hands their blocks out
// without a lock, so memory freed on one thread serves the others. Slabs are kept for the life of
// the process and reused; they are never returned to the system.
//
// A block of a size that is a multiple of 2^k (k <= 6) is aligned to 2^k bytes, so an object
// whose size is a multiple of its alignment (as every C++ object's is) is aligned.
//
// Builds with the sanitizers (SKELETON_SANITIZE, SKELETON_FUZZ) or with SKELETON_POOLS=OFF pass
// every request to the global operator new and delete, so that use after free and leaks stay
// visible.

#include <cstddef>
#include <cstdint>

namespace Pool {

inline constexpr std::size_t kLargestPooled = 512;

// A block of at least bytes bytes (bytes > 0). Throws std::bad_alloc when memory is exhausted.
void* Allocate(std::size_t bytes);
// Gives back a block of Allocate(bytes), with the same bytes; nothing for nullptr.
void Release(void* block, std::size_t bytes) noexcept;

// Whether this build pools at all (false in the sanitizer builds).
bool Enabled();

// Counters of the calling thread's pools since it started (all zero when pooling is off): blocks
// handed out, and slabs carved by this thread.
struct ThreadCounts {
    std::int64_t Allocations = 0;
    std::int64_t Slabs = 0;
};
ThreadCounts CountsOfThisThread();

// Bytes of slabs carved so far by all threads (0 when pooling is off).
std::int64_t SlabBytes();

// An empty base whose allocation functions take objects from the pools; a class derived from it
// costs no bytes more. Every class below it must be destroyed as its own type or through a virtual
// destructor, so that the sized operator delete receives the size the object was allocated with.
struct Pooled {
    static void* operator new(std::size_t bytes) { return Allocate(bytes); }
    static void operator delete(void* block, std::size_t bytes) noexcept { Release(block, bytes); }
};

}  // namespace Pool
