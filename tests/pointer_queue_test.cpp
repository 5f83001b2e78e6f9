// The window backends' queue of pointer reports: order, Backspaces, the live
// state between reports and what a full queue keeps.
#include "pointer_queue.h"

#include <gtest/gtest.h>

#include <ostream>

#include "case_name.h"

namespace {

// A state that tells which push it came from.
PointerState Numbered(int n) { return {n % 320, n / 320, n % 8, false}; }

// Failures are reported at these lines, so the text in what has to tell which call they belong to.
void ExpectState(const PointerState& seen, const PointerState& expected, const char* what) {
  EXPECT_EQ(seen.x, expected.x) << what;
  EXPECT_EQ(seen.y, expected.y) << what;
  EXPECT_EQ(seen.buttons, expected.buttons) << what;
  EXPECT_EQ(seen.undo, expected.undo) << what;
}

TEST(PointerQueue, GivesTheLiveStateWhenNothingWaits) {
  PointerQueue queue;
  EXPECT_TRUE(queue.Empty());
  const PointerState live{17, 42, 2, false};
  ExpectState(queue.Take(live), live, "a fresh queue");
  queue.Push({1, 2, 1, false}, false);
  // Takes out the one waiting report, which leaves the queue used but empty.
  queue.Take(live);
  EXPECT_TRUE(queue.Empty());
  ExpectState(queue.Take(live), live, "a drained queue");
}

TEST(PointerQueue, ReportsAPressAndReleaseBetweenPollsInOrderWhereTheyHappened) {
  PointerQueue queue;
  PointerState live{10, 20, 1, false};
  queue.Push(live, false);  // press
  live.x = 30;              // a move does not change the waiting report
  live.buttons = 0;
  queue.Push(live, false);  // release
  // Differs from the release's 30, so a live state given in place of the waiting report would
  // show.
  live.x = 99;
  EXPECT_FALSE(queue.Empty());
  ExpectState(queue.Take(live), {10, 20, 1, false}, "the press");
  ExpectState(queue.Take(live), {30, 20, 0, false}, "the release");
  ExpectState(queue.Take(live), live, "then the pointer as it is");
}

// The mark in a report comes from Push's second argument, which replaces the state's own undo.
// Take({}) passes a live state of zeros, so a report that went missing would show as x 0.
TEST(PointerQueue, MarksOnlyTheBackspaceReport) {
  PointerQueue queue;
  queue.Push({5, 6, 1, false}, false);
  queue.Push({5, 6, 0, false}, false);
  queue.Push({5, 6, 0, true}, false);  // the state's own mark is not what counts
  queue.Push({7, 8, 0, false}, true);
  ExpectState(queue.Take({}), {5, 6, 1, false}, "the press");
  ExpectState(queue.Take({}), {5, 6, 0, false}, "the release");
  ExpectState(queue.Take({}), {5, 6, 0, false}, "a plain report");
  ExpectState(queue.Take({}), {7, 8, 0, true}, "the Backspace");
}

TEST(PointerQueue, KeepsItsOrderAcrossTheEndOfItsRoom) {
  PointerQueue queue;
  int pushed = 0, taken = 0;
  // Nearly full, then one in and one out until the reports have gone round
  // the room several times.
  while (pushed < PointerQueue::kCapacity - 1) queue.Push(Numbered(pushed++), false);
  // Pushing before taking brings the queue from one short of full to exactly full in each round
  // and never beyond, so no report may be dropped.
  for (int round = 0; round < 3 * PointerQueue::kCapacity; ++round) {
    queue.Push(Numbered(pushed++), false);
    ExpectState(queue.Take({}), Numbered(taken++), "in order");
  }
  while (!queue.Empty()) ExpectState(queue.Take({}), Numbered(taken++), "in order");
  EXPECT_EQ(taken, pushed);
}

struct OverflowCase {
  const char* name;
  int pushes;
};

// gtest finds this through the namespace of its argument, so it must stay in the same one as
// OverflowCase.
void PrintTo(const OverflowCase& c, std::ostream* out) { *out << c.name; }

class PointerQueueOverflow : public testing::TestWithParam<OverflowCase> {};

TEST_P(PointerQueueOverflow, KeepsTheLatestReports) {
  const int pushes = GetParam().pushes;
  PointerQueue queue;
  // Every fifth report is a Backspace, so a mark that parted from its state when old reports are
  // dropped would show.
  for (int n = 0; n < pushes; ++n) queue.Push(Numbered(n), n % 5 == 0);
  const int kept = pushes < PointerQueue::kCapacity ? pushes : PointerQueue::kCapacity;
  // The oldest reports are the ones lost: with one push more than the capacity, the first report
  // expected is number 1, not 0.
  for (int n = pushes - kept; n < pushes; ++n) {
    // The test stops here if a report is missing, because Take on an empty queue would give the
    // zero state instead.
    ASSERT_FALSE(queue.Empty()) << "report " << n;
    PointerState expected = Numbered(n);
    expected.undo = n % 5 == 0;
    ExpectState(queue.Take({}), expected, "a kept report");
  }
  EXPECT_TRUE(queue.Empty());
}

INSTANTIATE_TEST_SUITE_P(
    Pushes, PointerQueueOverflow,
    testing::Values(OverflowCase{"one short of full", PointerQueue::kCapacity - 1},
                    OverflowCase{"full", PointerQueue::kCapacity},
                    OverflowCase{"one more", PointerQueue::kCapacity + 1},
                    OverflowCase{"twice round and some", 2 * PointerQueue::kCapacity + 7}),
    CaseName());

}  // namespace
