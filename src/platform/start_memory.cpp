#include "platform/start_memory.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace {

constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;

char* alignUp(char* at, std::uintptr_t alignment) {
  const auto value = reinterpret_cast<std::uintptr_t>(at);
  return reinterpret_cast<char*>((value + alignment - 1) & ~(alignment - 1));
}

char* alignDown(char* at, std::uintptr_t alignment) {
  return reinterpret_cast<char*>(reinterpret_cast<std::uintptr_t>(at) & ~(alignment - 1));
}

// The kernel holds the process's address space for the whole of one MADV_POPULATE_WRITE,
// and every other thread that maps something (a thread's stack, a library, a file)
// waits for it: on a virtual machine, a first touch of memory can take milliseconds.
// A few pages at a time keep that wait short.
constexpr std::size_t kPopulateStep = std::size_t{64} << 10;

bool populateInSteps(char* from, char* to, StartMemory::Advise advise) {
  for (char* at = from; at < to; at += kPopulateStep)
    if (advise(at, std::min<std::size_t>(kPopulateStep, to - at), MADV_POPULATE_WRITE) != 0) return false;
  return true;
}

// A fault taken under the lock of the heap's mapping alone: a huge page comes whole with
// it. Adding zero atomically leaves what another thread writes there meanwhile as it is.
void touch(char* at) { __atomic_fetch_add(at, 0, __ATOMIC_RELAXED); }

// Without a block of its own: the thread that asks has no heap yet, and making one maps memory.
bool hugePageResident(char* at, std::size_t page) {
  std::array<unsigned char, kHugePage / 4096> pages{};
  const std::size_t count = kHugePage / page;
  if (count > pages.size() || mincore(at, kHugePage, pages.data()) != 0) return false;
  return std::all_of(pages.begin(), pages.begin() + count, [](unsigned char flags) { return (flags & 1) != 0; });
}

}  // namespace

StartMemory::StartMemory(std::size_t reserve, std::size_t populateBytes, Advise advise)
    : advise_(advise ? advise : &::madvise) {
#ifdef __GLIBC__
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  // Blocks smaller than the reserve come from the heap, and the heap is given back to
  // the system only once twice that much is free at its top.
  if (mallopt(M_MMAP_THRESHOLD, static_cast<int>(reserve)) != 1 ||
      mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * reserve)) != 1)
    return;
  // One block that grows the heap, freed at once: its memory stays at the heap's top,
  // where the next blocks are carved from.
  char* const block = static_cast<char*>(std::malloc(reserve - page));
  char* const heapEnd = static_cast<char*>(sbrk(0));
  std::free(block);
  // The heap may not grow by brk (the system refused it, or another allocator is in use).
  if (!block || block >= heapEnd || static_cast<std::size_t>(heapEnd - block) > 2 * reserve) return;
  begin_ = alignUp(block, page);
  end_ = heapEnd;
  // Refused without transparent huge pages, or when they are off: small pages, as before.
  char* const hugeBegin = alignUp(begin_, kHugePage);
  char* const hugeEnd = alignDown(end_, kHugePage);
  if (hugeBegin < hugeEnd && advise_(hugeBegin, hugeEnd - hugeBegin, MADV_HUGEPAGE) == 0) {
    hugeBegin_ = hugeBegin;
    hugeEnd_ = hugeEnd;
  }
  populateEnd_ = std::min(end_, alignUp(begin_ + std::min(populateBytes, reserve), kHugePage));
  thread_ = std::thread([this] { populate(); });
#else
  (void)reserve;
  (void)populateBytes;
#endif
}

StartMemory::~StartMemory() { wait(); }

bool StartMemory::faultInThreadHeap(std::size_t bytes, Advise advise) {
  char* const block = static_cast<char*>(std::malloc(bytes));
  if (!block) return false;
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  char* const from = alignUp(block, page);
  char* const to = alignDown(block + bytes, page);
  const bool done = from < to && populateInSteps(from, to, advise ? advise : &::madvise);
  std::free(block);
  return done;
}

bool StartMemory::wait() {
  if (thread_.joinable()) thread_.join();
  return populated_;
}

void StartMemory::populate() {
  // Lowest first, where the heap is carved from.
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  for (char* at = begin_; at < populateEnd_;) {
    char* const next = std::min(populateEnd_, alignUp(at + 1, kHugePage));
    const bool huge = at >= hugeBegin_ && next <= hugeEnd_ && next - at == std::ptrdiff_t(kHugePage);
    if (huge) {
      touch(at);
      // Given small pages instead: the rest as any other part.
      if (!hugePageResident(at, page) && !populateInSteps(at + page, next, advise_)) return;
    } else if (!populateInSteps(at, next, advise_)) {
      return;
    }
    at = next;
  }
  populated_ = true;
}
