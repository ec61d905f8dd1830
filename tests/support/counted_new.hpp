// Replaces the global operator new and delete of a test program with malloc
// and free, counting every request, so that a test can tell how much memory a
// call asked for: a refused gigabyte request counts as much as a granted one.
// Include it in exactly one source file of a test program.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

// GCC sees the inlined free() of a new'd pointer and takes it for a mismatch.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace vl::test {

inline std::atomic<std::uint64_t> requested_bytes{0};  // all requests so far
inline std::atomic<std::uint64_t> largest_request{0};  // the largest single one

inline void* counted_allocation(std::size_t size) {
    requested_bytes += size;
    std::uint64_t largest = largest_request.load();
    while (size > largest && !largest_request.compare_exchange_weak(largest, size)) {
    }
    return std::malloc(size == 0 ? 1 : size);
}

}  // namespace vl::test

void* operator new(std::size_t size) {
    if (void* p = vl::test::counted_allocation(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = vl::test::counted_allocation(size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return vl::test::counted_allocation(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return vl::test::counted_allocation(size);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
