// The pointer reports a window backend keeps between two polls of the mouse.
#pragma once

/// The pointer at one moment, in frame-buffer coordinates.
struct PointerState {
  int x, y, buttons;  // buttons in the layer's bits: left 1, right 2, middle 4
  bool undo;          // Backspace was typed here
};

/// Button changes and Backspaces not yet reported, oldest first: a press and
/// release between two polls must still be seen as a click, at the place of
/// the press, and a Backspace typed after a click takes that click back, not
/// the one before.
class PointerQueue {
 public:
  static constexpr int kCapacity = 64;

  /// Keeps `state` as the next report, marked as a Backspace when `undo`.
  /// A full queue drops its oldest report: the latest changes matter most.
  void Push(const PointerState& state, bool undo);
  /// Whether no report waits.
  bool Empty() const { return count_ == 0; }
  /// Takes the oldest report, or gives `live` when none waits.
  PointerState Take(const PointerState& live);

 private:
  PointerState reports_[kCapacity] = {};
  int head_ = 0;
  int count_ = 0;
};
