#pragma once

#include <cstddef>
#include <thread>

// Each page of memory the window's thread touches for the first time costs it a page
// fault, a trap into the kernel: a few thousand at start, tens of microseconds each on
// some virtual machines. StartMemory, made first in main(), grows the heap at once by
// what the start needs, asks the kernel for huge pages there, and has a thread of its
// own fault those pages in (MADV_POPULATE_WRITE) while the start goes on: the window's
// thread then finds its memory ready. Blocks up to that size, such as the image of the
// window, come from the heap too instead of a mapping of their own that would fault
// page by page.
//
// Faulting a page in never changes what it holds: a page already written stays as it is.
// Where the kernel refuses (no huge pages; MADV_POPULATE_WRITE came with Linux 5.14), the
// pages come on first touch as they would without it.
class StartMemory {
 public:
  // About what the window's thread allocates until its first frame, its image of
  // 1280 x 800 pixels included: more would stay resident unused.
  static constexpr std::size_t kStartHeap = std::size_t{8} << 20;
  // madvise(2), or a stand-in for tests.
  using Advise = int (*)(void* start, std::size_t length, int advice);

  explicit StartMemory(std::size_t bytes = kStartHeap, Advise advise = nullptr);
  ~StartMemory();
  StartMemory(const StartMemory&) = delete;
  StartMemory& operator=(const StartMemory&) = delete;

  // The free memory at the heap's top that is being faulted in; empty when the heap
  // could not be grown that way (then nothing is faulted in ahead).
  char* begin() const { return begin_; }
  char* end() const { return end_; }
  // Waits until the thread is done; whether every page of the range was faulted in.
  bool wait();

 private:
  void populate();

  Advise advise_;
  char* begin_ = nullptr;
  char* end_ = nullptr;
  bool populated_ = false;
  std::thread thread_;
};
