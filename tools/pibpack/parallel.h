// Independent pieces of work spread over the processor's cores.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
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
