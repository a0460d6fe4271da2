#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "platform/start_memory.h"

// AddressSanitizer keeps its own heap: the process heap these tests watch is not the one malloc uses.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARVELINKO_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TARVELINKO_ASAN 1
#endif
#ifdef TARVELINKO_ASAN
#define SKIP_UNDER_ASAN() GTEST_SKIP() << "the heap is AddressSanitizer's"
#else
#define SKIP_UNDER_ASAN() (void)0
#endif

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace {

std::size_t pageSize() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }

// Pages of [begin, end) the process has in memory.
std::size_t residentPages(char* begin, char* end) {
  const std::size_t page = pageSize();
  std::vector<unsigned char> pages((end - begin + page - 1) / page);
  if (mincore(begin, end - begin, pages.data()) != 0) return 0;
  std::size_t resident = 0;
  for (const unsigned char flags : pages) resident += flags & 1;
  return resident;
}

std::size_t pagesIn(char* begin, char* end) { return (end - begin + pageSize() - 1) / pageSize(); }

bool kernelPopulates() {
  const std::size_t length = 4 * pageSize();
  void* probe = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  const bool populates = probe != MAP_FAILED && madvise(probe, length, MADV_POPULATE_WRITE) == 0;
  if (probe != MAP_FAILED) munmap(probe, length);
  return populates;
}

// Bytes of the block within the range being faulted in.
std::size_t overlap(const StartMemory& memory, const void* block, std::size_t size) {
  const auto* at = static_cast<const char*>(block);
  const char* begin = std::max<const char*>(at, memory.begin());
  const char* end = std::min<const char*>(at + size, memory.end());
  return end > begin ? std::size_t(end - begin) : 0;
}

// Whether the block lies in the heap that brk grows (several areas once part of it
// has huge pages), not in a mapping of its own.
bool inHeap(const void* block, std::size_t size) {
  std::uintptr_t begin = UINTPTR_MAX;
  std::uintptr_t end = 0;
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    if (line.find("[heap]") == std::string::npos) continue;
    begin = std::min<std::uintptr_t>(begin, std::stoull(line.substr(0, line.find('-')), nullptr, 16));
    end = std::max<std::uintptr_t>(end, std::stoull(line.substr(line.find('-') + 1), nullptr, 16));
  }
  const auto at = reinterpret_cast<std::uintptr_t>(block);
  return at >= begin && at + size <= end;
}

// Holds each request to fault pages in until the test has written into them.
struct HeldPopulate {
  static inline std::mutex mutex;
  static inline std::condition_variable released;
  static inline bool written = false;
  static inline int requests = 0;
  static inline std::size_t longest = 0;

  static int advise(void* start, std::size_t length, int advice) {
    if (advice == MADV_POPULATE_WRITE) {
      std::unique_lock lock(mutex);
      released.wait(lock, [] { return written; });
      ++requests;
      longest = std::max(longest, length);
    }
    return madvise(start, length, advice);
  }
};

// A kernel without huge pages nor MADV_POPULATE_WRITE.
struct RefusingKernel {
  static inline std::vector<int> advices;
  static inline std::vector<std::uintptr_t> starts;

  static int advise(void* start, std::size_t, int advice) {
    advices.push_back(advice);
    starts.push_back(reinterpret_cast<std::uintptr_t>(start));
    errno = EINVAL;
    return -1;
  }
};

int refuseHugePages(void* start, std::size_t length, int advice) {
  if (advice == MADV_HUGEPAGE) {
    errno = EINVAL;
    return -1;
  }
  return madvise(start, length, advice);
}

void fill(std::vector<unsigned char*>& blocks, std::size_t size) {
  for (std::size_t i = 0; i < blocks.size(); ++i) std::memset(blocks[i], int(0x5a + i), size);
}

bool filled(const std::vector<unsigned char*>& blocks, std::size_t size) {
  for (std::size_t i = 0; i < blocks.size(); ++i)
    for (std::size_t j = 0; j < size; ++j)
      if (blocks[i][j] != static_cast<unsigned char>(0x5a + i)) return false;
  return true;
}

}  // namespace

TEST(StartMemoryTest, TheHeapsTopIsFaultedInAndWhatWasWrittenThereStays) {
  SKIP_UNDER_ASAN();
  if (!kernelPopulates()) GTEST_SKIP() << "this kernel has no MADV_POPULATE_WRITE";
  constexpr std::size_t kBytes = std::size_t{8} << 20;
  // Larger than any free block a test program holds: carved from the heap's top.
  constexpr std::size_t kBlock = std::size_t{6} << 20;
  StartMemory memory(kBytes, kBytes, &HeldPopulate::advise);
  ASSERT_NE(memory.begin(), nullptr);
  EXPECT_GE(std::size_t(memory.end() - memory.begin()), kBytes - 2 * pageSize());
  // Where the heap's top falls depends on where the system put the heap: the part faulted
  // in ends at the end of the huge page it reaches, or at the heap's top before that.
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  const std::uintptr_t asked = reinterpret_cast<std::uintptr_t>(memory.begin()) + kBytes;
  char* const hugePageEnd = reinterpret_cast<char*>((asked + kHugePage - 1) & ~(kHugePage - 1));
  EXPECT_EQ(memory.populateEnd(), std::min(memory.end(), hugePageEnd));

  // Written before any page is faulted in.
  std::vector<unsigned char*> blocks{static_cast<unsigned char*>(std::malloc(kBlock))};
  EXPECT_GE(overlap(memory, blocks[0], kBlock), kBlock - (std::size_t{1} << 20));
  fill(blocks, kBlock);
  {
    std::lock_guard lock(HeldPopulate::mutex);
    HeldPopulate::written = true;
  }
  HeldPopulate::released.notify_all();

  EXPECT_TRUE(memory.wait());
  // Small pages below the first huge page are asked for; huge pages are touched instead.
  if (reinterpret_cast<std::uintptr_t>(memory.begin()) % kHugePage != 0) EXPECT_GE(HeldPopulate::requests, 1);
  // A few pages per request: the kernel holds the address space for each one.
  EXPECT_LE(HeldPopulate::longest, std::size_t{64} << 10);
  EXPECT_EQ(residentPages(memory.begin(), memory.populateEnd()), pagesIn(memory.begin(), memory.populateEnd()));
  EXPECT_TRUE(filled(blocks, kBlock));
  for (unsigned char* block : blocks) std::free(block);
}

TEST(StartMemoryTest, AnImageOfTheWindowComesFromTheFaultedInHeap) {
  SKIP_UNDER_ASAN();
  StartMemory memory;
  ASSERT_NE(memory.begin(), nullptr);
  // 1280 x 800 pixels of four bytes: a mapping of its own otherwise.
  const std::size_t size = 1280 * 800 * 4;
  void* image = std::malloc(size);
  EXPECT_TRUE(inHeap(image, size));
  memory.wait();
  std::free(image);
}

TEST(StartMemoryTest, WithoutHugePagesThePagesAreStillFaultedInAndOnlyThose) {
  SKIP_UNDER_ASAN();
  if (!kernelPopulates()) GTEST_SKIP() << "this kernel has no MADV_POPULATE_WRITE";
  StartMemory memory(StartMemory::kReserve, StartMemory::kPopulate, &refuseHugePages);
  ASSERT_NE(memory.begin(), nullptr);
  // To the end of the huge page where the part asked for ends.
  const auto populateEnd = reinterpret_cast<std::uintptr_t>(memory.begin()) + StartMemory::kPopulate;
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(memory.populateEnd()),
            (populateEnd + (std::uintptr_t{2} << 20) - 1) & ~((std::uintptr_t{2} << 20) - 1));
  ASSERT_LT(memory.populateEnd(), memory.end());
  const std::size_t residentAfter = residentPages(memory.populateEnd(), memory.end());
  EXPECT_TRUE(memory.wait());
  EXPECT_EQ(residentPages(memory.begin(), memory.populateEnd()),
            pagesIn(memory.begin(), memory.populateEnd()));
  // The rest of the reserve costs no memory until it is used.
  EXPECT_EQ(residentPages(memory.populateEnd(), memory.end()), residentAfter);
}

TEST(StartMemoryTest, AKernelThatRefusesLeavesTheHeapAsUsable) {
  SKIP_UNDER_ASAN();
  constexpr std::size_t kBytes = std::size_t{8} << 20;
  StartMemory memory(kBytes, kBytes, &RefusingKernel::advise);
  ASSERT_NE(memory.begin(), nullptr);
  EXPECT_FALSE(memory.wait());
  // Huge pages asked for on their own boundaries only, then one request to fault pages
  // in, from the range's start; refused, nothing more is asked.
  ASSERT_EQ(RefusingKernel::advices, (std::vector<int>{MADV_HUGEPAGE, MADV_POPULATE_WRITE}));
  EXPECT_EQ(RefusingKernel::starts[0] % (std::uintptr_t{2} << 20), 0u);
  EXPECT_EQ(RefusingKernel::starts[1], reinterpret_cast<std::uintptr_t>(memory.begin()));

  std::vector<unsigned char*> blocks;
  for (int i = 0; i < 6; ++i) blocks.push_back(static_cast<unsigned char*>(std::malloc(kBytes / 8)));
  for (unsigned char* block : blocks) EXPECT_TRUE(inHeap(block, kBytes / 8));
  fill(blocks, kBytes / 8);
  EXPECT_TRUE(filled(blocks, kBytes / 8));
  for (unsigned char* block : blocks) std::free(block);
}

// A stand-in that records the range asked for and faults it in.
struct RecordingKernel {
  static inline std::vector<std::pair<std::uintptr_t, std::size_t>> populated;

  static int advise(void* start, std::size_t length, int advice) {
    if (advice == MADV_POPULATE_WRITE) populated.emplace_back(reinterpret_cast<std::uintptr_t>(start), length);
    return madvise(start, length, advice);
  }
};

TEST(StartMemoryTest, AThreadsHeapIsFaultedInOnWholePagesAFewAtATime) {
  SKIP_UNDER_ASAN();
  constexpr std::size_t kBytes = std::size_t{2} << 20;
  bool done = false;
  std::thread([&] { done = StartMemory::faultInThreadHeap(kBytes, &RecordingKernel::advise); }).join();
  ASSERT_GE(RecordingKernel::populated.size(), 2u);
  // One range, from whole page to whole page, asked for in steps that follow each other.
  const std::uintptr_t start = RecordingKernel::populated.front().first;
  std::uintptr_t end = start;
  for (const auto& [at, length] : RecordingKernel::populated) {
    EXPECT_EQ(at, end);
    EXPECT_LE(length, std::size_t{64} << 10);
    end = at + length;
  }
  EXPECT_EQ(start % pageSize(), 0u);
  EXPECT_EQ(end % pageSize(), 0u);
  EXPECT_GE(end - start, kBytes - pageSize());
  EXPECT_EQ(done, kernelPopulates());
  // Refused: nothing more is asked, and it says so.
  RefusingKernel::advices.clear();
  EXPECT_FALSE(StartMemory::faultInThreadHeap(kBytes, &RefusingKernel::advise));
  EXPECT_EQ(RefusingKernel::advices, std::vector<int>{MADV_POPULATE_WRITE});
}
