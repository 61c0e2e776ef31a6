// The retry policy: the pauses, and which ended attempt is tried again.
#include "fanout/retry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <tuple>
#include <vector>

namespace oxbrel {
namespace {

using std::chrono::milliseconds;

// 1, 2, 4 ... doubling per failed attempt, capped; the random part is a
// share of a tenth on top.
TEST(RetryPause, DoublesUpToAMinuteWithUpToATenthMore) {
  const std::vector<std::pair<unsigned, long long>> pauses{
      {1, 1}, {2, 2}, {3, 4}, {4, 8}, {5, 16}, {6, 32}, {7, 60}, {8, 60}, {10, 60}, {1000, 60}};
  for (const auto& [attempt, seconds] : pauses)
    EXPECT_EQ(retryPause(attempt), std::chrono::seconds(seconds)) << attempt;
  const std::vector<std::tuple<long long, double, long long>> jittered{
      {1, 0.0, 1000}, {1, 0.5, 1050}, {1, 1.0, 1100}, {2, 0.25, 2050},
      {60, 1.0, 66000}, {60, 0.999, 65994}, {4, -1.0, 4000}, {4, 2.0, 4400}};
  for (const auto& [seconds, share, result] : jittered)
    EXPECT_EQ(withJitter(std::chrono::seconds(seconds), share), milliseconds(result))
        << seconds << " " << share;
}

RunAttempts endedWith(unsigned count, std::int32_t status, bool timedOut, bool interrupted) {
  RunAttempts attempts;
  for (unsigned i = 0; i < count; ++i)
    attempts.began({}, {});
  attempts.ended({}, status, timedOut, interrupted);
  return attempts;
}

// Only a failed attempt is tried again, while attempts are left and no
// interrupt has come; a timed-out one counts as failed even when git
// exited 0 at the limit.
TEST(RetryAfter, TriesAFailedAttemptAgainWhileAttemptsAreLeft) {
  struct Case {
    unsigned retries;
    unsigned count;
    std::int32_t status;
    bool timedOut;
    bool interrupted;
    std::optional<unsigned> attempt;
  };
  const std::vector<Case> cases{
      {.retries = 0, .count = 1, .status = 1, .timedOut = false, .interrupted = false, .attempt = {}},
      {.retries = 2, .count = 1, .status = 0, .timedOut = false, .interrupted = false, .attempt = {}},
      {.retries = 2, .count = 1, .status = 128, .timedOut = false, .interrupted = false, .attempt = 2},
      {.retries = 2, .count = 2, .status = 1, .timedOut = false, .interrupted = false, .attempt = 3},
      {.retries = 2, .count = 3, .status = 1, .timedOut = false, .interrupted = false, .attempt = {}},
      {.retries = 1, .count = 1, .status = 0, .timedOut = true, .interrupted = false, .attempt = 2},
      {.retries = 3, .count = 1, .status = -2, .timedOut = false, .interrupted = true, .attempt = {}},
      {.retries = 3, .count = 1, .status = 1, .timedOut = true, .interrupted = true, .attempt = {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.retries << " retries, attempt " << c.count << " status "
                                      << c.status << (c.timedOut ? " timed out" : "")
                                      << (c.interrupted ? " interrupted" : ""));
    const std::optional<Retry> retry = retryAfter(
        FailureRules{c.retries, false}, endedWith(c.count, c.status, c.timedOut, c.interrupted));
    ASSERT_EQ(retry.has_value(), c.attempt.has_value());
    if (retry) {
      EXPECT_EQ(retry->attempt, *c.attempt);
      EXPECT_EQ(retry->attempts, c.retries + 1);
      EXPECT_EQ(retry->pause, retryPause(c.count));
    }
  }
}

// The wait is the pause and a random share of a tenth more, drawn anew for
// each retry: runs that failed together come back apart.
TEST(RetryAfter, EachWaitHasARandomShareOfItsOwn) {
  const RunAttempts failed = endedWith(3, 1, false, false);
  std::set<long long> waits;
  for (int draw = 0; draw < 64; ++draw) {
    const std::optional<Retry> retry = retryAfter(FailureRules{5, false}, failed);
    ASSERT_TRUE(retry);
    EXPECT_EQ(retry->pause, std::chrono::seconds(4));
    EXPECT_GE(retry->wait, milliseconds(4000));
    EXPECT_LE(retry->wait, milliseconds(4400));
    waits.insert(retry->wait.count());
  }
  // 64 draws of a share to the millisecond out of 400: a handful at the
  // very least, never all on one.
  EXPECT_GT(waits.size(), 8u);
}

} // namespace
} // namespace oxbrel
