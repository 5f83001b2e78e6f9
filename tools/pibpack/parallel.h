// Independent pieces of work spread over the processor's cores.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

/// Calls work(0) to work(count - 1), each once, on as many threads as the
/// machine has cores (the calling one among them), taken in that order, and
/// returns when all are done. No two calls may write the same data. Where
/// the system tells of one core (WebAssembly without threads), the calling
/// thread does them all.
template <typename Work>
void ForEachInParallel(std::size_t count, Work work) {
  std::atomic<std::size_t> next{0};
  auto take = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < count;) work(i);
  };
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::thread> helpers;
  for (std::size_t t = 1; t < std::min(count, cores); ++t) helpers.emplace_back(take);
  take();
  for (std::thread& helper : helpers) helper.join();
}

/// Bytes that work on several threads holds at once, kept under a bound:
/// a piece of work takes its share before it starts and gives it back at
/// its end, waiting while the others hold too much. One that needs more
/// than the bound runs when it is alone.
class MemoryBudget {
 public:
  explicit MemoryBudget(std::size_t bytes) : bound_(bytes) {}
  void Take(std::size_t bytes) {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [&] { return held_ == 0 || held_ + bytes <= bound_; });
    held_ += bytes;
  }
  void Give(std::size_t bytes) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      held_ -= bytes;
    }
    ready_.notify_all();
  }

 private:
  const std::size_t bound_;
  std::size_t held_ = 0;
  std::mutex mutex_;
  std::condition_variable ready_;
};
