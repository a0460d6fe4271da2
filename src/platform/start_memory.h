#pragma once

#include <cstddef>
#include <thread>

// Each page of memory the window's thread touches for the first time costs it a page
// fault, a trap into the kernel: a few thousand at start, tens of microseconds each on
// some virtual machines. StartMemory, made first in main(), grows the heap at once by
// what the start needs, asks the kernel for huge pages there (one fault for 2 MB), and
// has a thread of its own fault in the part the window's thread fills first while the
// start goes on: a huge page by touching it, small pages with MADV_POPULATE_WRITE a few
// at a time, so that no other thread waits long to map anything meanwhile. Blocks up to
// the reserve's size, such as an image of the window where the platform keeps it in the
// process, come from that heap too instead of a mapping of their own that would fault
// page by page.
//
// Faulting a page in never changes what it holds: a page already written stays as it is.
// Where the kernel refuses (no huge pages; MADV_POPULATE_WRITE came with Linux 5.14), the
// pages come on first touch as they would without it.
class StartMemory {
 public:
  // The heap grown at start: what the window's thread allocates until its first frame,
  // an image of 1280 x 800 pixels included, and the huge page that the heap's end leaves.
  static constexpr std::size_t kReserve = std::size_t{10} << 20;
  // Faulted in ahead, to the end of its last huge page: what the window's thread
  // allocates first on every platform. The rest is resident only once touched.
  static constexpr std::size_t kPopulate = std::size_t{4} << 20;
  // madvise(2), or a stand-in for tests.
  using Advise = int (*)(void* start, std::size_t length, int advice);

  explicit StartMemory(std::size_t reserve = kReserve, std::size_t populateBytes = kPopulate,
                       Advise advise = nullptr);
  ~StartMemory();
  StartMemory(const StartMemory&) = delete;
  StartMemory& operator=(const StartMemory&) = delete;

  // The free memory at the heap's top; empty when the heap could not be grown that way
  // (then nothing is asked of the kernel).
  char* begin() const { return begin_; }
  char* end() const { return end_; }
  // The part of it being faulted in, from begin().
  char* populateEnd() const { return populateEnd_; }
  // Waits until the thread is done; whether every page to populateEnd() was faulted in.
  bool wait();

  // For another thread of the start: one block of the calling thread's heap faulted in,
  // a few pages per call, then freed. Under StartMemory's heap settings it stays at the
  // top of that thread's heap, where its next blocks are carved from. Whether the kernel
  // did it.
  static bool faultInThreadHeap(std::size_t bytes, Advise advise = nullptr);

 private:
  void populate();

  Advise advise_;
  char* begin_ = nullptr;
  char* end_ = nullptr;
  char* populateEnd_ = nullptr;
  // Where the kernel was asked for huge pages, and accepted.
  char* hugeBegin_ = nullptr;
  char* hugeEnd_ = nullptr;
  bool populated_ = false;
  std::thread thread_;
};
