// The pointer reports a window backend keeps between two polls of the mouse.
#include "pointer_queue.h"

void PointerQueue::Push(const PointerState& state, bool undo) {
  if (count_ == kCapacity) {
    head_ = (head_ + 1) % kCapacity;
    --count_;
  }
  PointerState& report = reports_[(head_ + count_++) % kCapacity];
  report = state;
  report.undo = undo;
}

PointerState PointerQueue::Take(const PointerState& live) {
  if (count_ == 0) return live;
  const PointerState next = reports_[head_];
  head_ = (head_ + 1) % kCapacity;
  --count_;
  return next;
}
