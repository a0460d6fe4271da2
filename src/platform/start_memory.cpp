#include "platform/start_memory.h"

#include <algorithm>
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
  if (hugeBegin < hugeEnd) advise_(hugeBegin, hugeEnd - hugeBegin, MADV_HUGEPAGE);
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
  const bool done = from < to && (advise ? advise : &::madvise)(from, to - from, MADV_POPULATE_WRITE) == 0;
  std::free(block);
  return done;
}

bool StartMemory::wait() {
  if (thread_.joinable()) thread_.join();
  return populated_;
}

void StartMemory::populate() {
  // Lowest first, where the heap is carved from; one huge page at a time, so that the
  // window's thread never waits long for the address space this holds.
  for (char* at = begin_; at < populateEnd_;) {
    char* const next = std::min(populateEnd_, alignUp(at + 1, kHugePage));
    if (advise_(at, next - at, MADV_POPULATE_WRITE) != 0) return;
    at = next;
  }
  populated_ = true;
}
