// The rule that stops reloading a page whose web process keeps dying: losses
// are counted within a sliding window, and the page is reloaded while they
// stay within the limit.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "runtime/page_reload_limit.hpp"

namespace {

using runtime::PageReloadLimit;
using namespace std::chrono_literals;

struct Case {
  const char* name;
  std::vector<std::chrono::seconds> losses;  // since the start, in order
  std::vector<bool> reloads;                 // the answer for each
};

TEST(PageReloadLimit, ReloadsWhileTheLossesWithinTheWindowStayWithinTheLimit) {
  // Three reloads within 60 s.
  const std::vector<Case> cases = {
      {"one loss", {0s}, {true}},
      {"the fourth loss in a burst is given up", {0s, 1s, 2s, 3s}, {true, true, true, false}},
      {"losses after giving up stay given up while the burst lasts", {0s, 1s, 2s, 3s, 4s, 30s}, {true, true, true, false, false, false}},
      {"a loss a full window after the first no longer counts it", {0s, 1s, 2s, 60s}, {true, true, true, true}},
      {"a loss just inside the window still counts the first", {0s, 1s, 2s, 59s}, {true, true, true, false}},
      {"losses far apart are all reloaded", {0s, 100s, 200s, 300s, 400s}, {true, true, true, true, true}},
      {"after a quiet window the page is reloaded again", {0s, 1s, 2s, 3s, 200s}, {true, true, true, false, true}},
      {"losses at the same moment count one by one", {5s, 5s, 5s, 5s}, {true, true, true, false}},
  };
  for (const Case& c : cases) {
    PageReloadLimit limit(3, 60s);
    const auto start = PageReloadLimit::Clock::time_point{} + 1000s;
    std::vector<bool> answers;
    for (auto at : c.losses) answers.push_back(limit.reload_after_loss(start + at));
    EXPECT_EQ(answers, c.reloads) << c.name;
  }
}

}  // namespace
