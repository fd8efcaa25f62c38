/*
 * Lets tests count heap operations and lock calls on the current thread by replacing the C
 * allocation functions, some pthread and semaphore waits and every global operator new and delete.
 * Each replacement bumps a thread-local counter, but only while a Scope is open on that thread,
 * and then forwards to the C library. Operator new and delete go through the replaced malloc and
 * free, so each is counted exactly once. Under sanitizers the whole file shrinks to stubs that
 * report nothing available and count nothing.
 */
#include "RealtimeProbe.h"

#if defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
  // Clang signals sanitizers through __has_feature, GCC through the __SANITIZE_ macros; either
  // disables the probe.
  #define VANTOREL_PROBE_DISABLED 1
 #endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define VANTOREL_PROBE_DISABLED 1
#endif

#if VANTOREL_PROBE_DISABLED

namespace rtprobe
{
// Stubs: the probe reports itself unavailable and every count is zero.
bool available() noexcept { return false; }
Scope::Scope() noexcept {}
Scope::~Scope() noexcept {}
Counts Scope::counts() const noexcept { return {}; }
}

#else

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <dlfcn.h>
#include <new>
#include <pthread.h>
#include <semaphore.h>

namespace
{
// Plain thread-locals of the executable: reading them never allocates.
thread_local bool counting = false;
thread_local rtprobe::Counts counted;

// Counting is a plain increment of a thread-local, so other threads' activity never shows up;
// freeing a null pointer is not counted.
inline void countAllocation() noexcept    { if (counting) ++counted.allocations; }
inline void countDeallocation (void* p) noexcept { if (counting && p != nullptr) ++counted.deallocations; }
inline void countLock() noexcept          { if (counting) ++counted.locks; }

/** The C library's own version of a function this file replaces. */
template <typename Fn>
Fn next (std::atomic<Fn>& cache, const char* name) noexcept
{
    // The first call resolves the next definition of the name with dlsym(RTLD_NEXT) and caches it;
    // later calls only load the cache.
    auto fn = cache.load (std::memory_order_relaxed);

    if (fn == nullptr)
    {
        fn = reinterpret_cast<Fn> (dlsym (RTLD_NEXT, name));
        cache.store (fn, std::memory_order_relaxed);
    }

    return fn;
}
}

extern "C"
{
// glibc's allocator under its internal names: forwarding there needs no lookup.
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);
void __libc_free (void*);

void* malloc (size_t size)                 { countAllocation(); return __libc_malloc (size); }
void* calloc (size_t count, size_t size)   { countAllocation(); return __libc_calloc (count, size); }
void* realloc (void* p, size_t size)       { countAllocation(); return __libc_realloc (p, size); }
void* memalign (size_t align, size_t size) { countAllocation(); return __libc_memalign (align, size); }
// aligned_alloc is counted and served by memalign.
void* aligned_alloc (size_t align, size_t size) { countAllocation(); return __libc_memalign (align, size); }
void free (void* p)                        { countDeallocation (p); __libc_free (p); }

int posix_memalign (void** out, size_t align, size_t size)
{
    countAllocation();

    // POSIX demands a power of two at least the size of a pointer: 24 fails since 24 & 23 is 16;
    // *out is left untouched on either error.
    if (align < sizeof (void*) || (align & (align - 1)) != 0)
        return EINVAL;

    void* p = __libc_memalign (align, size);

    if (p == nullptr)
        return ENOMEM;

    *out = p;
    return 0;
}

// Defines, per name, a cache for the library function and a one-argument replacement that counts
// one lock and forwards; only single-argument calls fit.
#define VANTOREL_COUNTED_LOCK(name, ...)                                               \
    static std::atomic<int (*) (__VA_ARGS__)> next_##name { nullptr };                 \
    int name (__VA_ARGS__ arg)                                                          \
    {                                                                                   \
        countLock();                                                                    \
        return next (next_##name, #name) (arg);                                         \
    }

// Only these acquire calls are wrapped; unlocks and any other waits go straight to the library
// uncounted.
VANTOREL_COUNTED_LOCK (pthread_mutex_lock, pthread_mutex_t*)
VANTOREL_COUNTED_LOCK (pthread_mutex_trylock, pthread_mutex_t*)
VANTOREL_COUNTED_LOCK (pthread_rwlock_rdlock, pthread_rwlock_t*)
VANTOREL_COUNTED_LOCK (pthread_rwlock_wrlock, pthread_rwlock_t*)
VANTOREL_COUNTED_LOCK (sem_wait, sem_t*)

#undef VANTOREL_COUNTED_LOCK
}

//==============================================================================
// Global operator new and delete, over the counted malloc and free.
namespace
{
void* allocateOrThrow (std::size_t size)
{
    // A request of 0 bytes asks for 1 so each new returns a distinct pointer; failure throws
    // std::bad_alloc instead of returning null.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

void* allocateAlignedOrThrow (std::size_t size, std::align_val_t align)
{
    void* p = nullptr;

    // Goes through the replaced posix_memalign, which does the counting and the alignment check.
    if (posix_memalign (&p, (std::size_t) align, size == 0 ? 1 : size) == 0)
        return p;

    throw std::bad_alloc();
}
}

void* operator new (std::size_t size)                                  { return allocateOrThrow (size); }
void* operator new[] (std::size_t size)                                { return allocateOrThrow (size); }
// The nothrow forms return null on failure instead of throwing.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept   { return std::malloc (size == 0 ? 1 : size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return std::malloc (size == 0 ? 1 : size); }
void* operator new (std::size_t size, std::align_val_t align)           { return allocateAlignedOrThrow (size, align); }
void* operator new[] (std::size_t size, std::align_val_t align)         { return allocateAlignedOrThrow (size, align); }

// Every delete form frees with free, ignoring size and alignment, since the aligned blocks also
// came from the C allocator.
void operator delete (void* p) noexcept                                 { std::free (p); }
void operator delete[] (void* p) noexcept                               { std::free (p); }
void operator delete (void* p, std::size_t) noexcept                    { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept                  { std::free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept          { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept        { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept               { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept             { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept  { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

//==============================================================================
namespace rtprobe
{
bool available() noexcept { return true; }

Scope::Scope() noexcept
{
    // The counts are reset before counting starts, so each scope sees only its own operations.
    counted = {};
    counting = true;
}

// Counting simply stops; counts() still returns what was gathered.
Scope::~Scope() noexcept { counting = false; }

Counts Scope::counts() const noexcept { return counted; }
}

#endif
