#pragma once

/**
    Counts heap operations and lock calls made by the current thread while a
    probe scope is open. The test program replaces malloc and its relatives,
    global operator new and delete, and the pthread lock calls with versions
    that count and then forward to the C library; nothing is counted on other
    threads or outside a scope.

    Sanitizer builds bring their own allocator and lock interceptors, so there
    the replacements are left out and available() is false.
*/
namespace rtprobe
{
struct Counts
{
    long allocations = 0;   // malloc, calloc, realloc, aligned forms, operator new
    long deallocations = 0; // free of a non-null pointer, operator delete
    long locks = 0;         // mutex lock and trylock, rwlock, semaphore wait
};

bool available() noexcept;

/** Counts while it lives (scopes do not nest). */
class Scope
{
public:
    Scope() noexcept;
    ~Scope() noexcept;

    Counts counts() const noexcept;

    Scope (const Scope&) = delete;
    Scope& operator= (const Scope&) = delete;
};
}
