// The simulated machine's clock fires what the machine schedules, in time
// order, inside the Sleep that passes it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/sim/file_holds.h"
#include "platform/sim/machine.h"

namespace {

using platform::sim::Machine;

class TimedEventsTest : public ::testing::Test {
 protected:
  Machine machine;
  // Makes platform::Sleep in the tests advance this machine's clock and fire its due events.
  platform::sim::ScopedMachine scope{machine};
  // Each entry is the event name and the simulated millisecond at which it fired.
  std::vector<std::string> fired;  // "name@time"

  // Schedules an event that notes its name and the time it fired at.
  void Note(std::uint64_t delayMs, const std::string& name) {
    // name is captured by value because the parameter reference would dangle by the time the event
    // fires inside a later Sleep.
    machine.Schedule(delayMs, name, [this, name](Machine& m) {
      fired.push_back(name + "@" + std::to_string(m.clock.NowMs()));
    });
  }
};

TEST_F(TimedEventsTest, FireInTimeOrderEachAtItsOwnTime) {
  Note(700, "c");
  Note(200, "a");
  Note(200, "b");  // same time as a: after it, in the order scheduled
  Note(1000, "d"); // exactly at the end of the second Sleep
  Note(1001, "e"); // one millisecond too late
  // Sleep(500) covers times up to and including 500, so both events at 200 fire while c at 700
  // waits.
  platform::Sleep(500);
  EXPECT_EQ(fired, (std::vector<std::string>{"a@200", "b@200"}));
  EXPECT_EQ(machine.clock.NowMs(), 500u);
  // The end of a Sleep is inclusive: d at exactly 1000 fires, and e keeps its absolute time of
  // 1001 while pending.
  platform::Sleep(500);
  EXPECT_EQ(fired, (std::vector<std::string>{"a@200", "b@200", "c@700", "d@1000"}));
  EXPECT_EQ(machine.clock.NowMs(), 1000u);
  ASSERT_EQ(machine.timedEvents.Pending().size(), 1u);
  EXPECT_EQ(machine.timedEvents.Pending()[0].what, "e");
  EXPECT_EQ(machine.timedEvents.Pending()[0].atMs, 1001u);
}

TEST_F(TimedEventsTest, EventScheduledByAnEventFiresInTheSameSleepWhenDue) {
  machine.Schedule(100, "first", [this](Machine& m) {
    // Delays scheduled from inside an event count from that event's own time, 100, not from the
    // start or end of the Sleep.
    fired.push_back("first@" + std::to_string(m.clock.NowMs()));
    Note(300, "second");   // at 400: within the Sleep below
    Note(2000, "third");   // at 2100: not yet
  });
  platform::Sleep(1000);
  EXPECT_EQ(fired, (std::vector<std::string>{"first@100", "second@400"}));
  // 1000 plus 1100 brings the clock to exactly 2100, so third fires at the very end of this Sleep.
  platform::Sleep(1100);
  EXPECT_EQ(fired.back(), "third@2100");
}

TEST_F(TimedEventsTest, CancelledEventNeverFiresAndDueNowFiresOnNextSleep) {
  Note(0, "now");
  const auto id = machine.Schedule(50, "never", [this](Machine&) { fired.push_back("never"); });
  EXPECT_TRUE(fired.empty()) << "nothing fires until the clock is asked to move";
  // Cancel succeeds once; a second cancel of the same id reports that nothing was pending under
  // it.
  EXPECT_TRUE(machine.timedEvents.Cancel(id));
  EXPECT_FALSE(machine.timedEvents.Cancel(id));
  // A zero-length Sleep still fires what is due at the current time; the 100 ms Sleep then passes
  // 50 without the cancelled event.
  platform::Sleep(0);
  platform::Sleep(100);
  EXPECT_EQ(fired, (std::vector<std::string>{"now@0"}));
}

TEST_F(TimedEventsTest, WaitsAreRecordedAndEventsInsideThemAtTheirTimes) {
  machine.Schedule(30, "mark", [](Machine& m) { m.Record("user", "mark"); });
  platform::Sleep(100);
  // Only two entries: the wait, stamped with its start time and the length asked for, and the
  // event's record, stamped with its firing time of 30 rather than the end of the wait.
  ASSERT_EQ(machine.transcript.size(), 2u);
  EXPECT_EQ(machine.transcript[0].kind, "wait");
  EXPECT_EQ(machine.transcript[0].Get("ms"), "100");
  EXPECT_EQ(machine.transcript[0].timeMs, 0u);
  EXPECT_EQ(machine.transcript[1].Get("detail"), "mark");
  EXPECT_EQ(machine.transcript[1].timeMs, 30u);
}

TEST_F(TimedEventsTest, ProgramLetsGoOfAFileAfterAWhile) {
  const std::string path = "C:\\held.dat";
  machine.files.PutFile(path, {1, 2, 3}, machine.clock.NowFileTime());
  // The hold lets others read but not write, and is released after 1500 ms.
  ASSERT_NE(platform::sim::HoldFile(machine, path, platform::kGenericRead, platform::kFileShareRead,
                                    1500),
            0u);
  auto writable = [&] {
    return platform::CreateFileA(path.c_str(), platform::kGenericWrite, 0, platform::kOpenExisting,
                                 platform::kAttrNormal)
        .IsValid();
  };
  EXPECT_FALSE(writable());
  platform::Sleep(1499);
  EXPECT_FALSE(writable());
  // The release is due at 1500, which this one-millisecond Sleep reaches exactly.
  platform::Sleep(1);
  EXPECT_TRUE(writable());
  // External holds are counted too: zero shows the hold ended and each handle that writable opened
  // was closed with its temporary.
  EXPECT_EQ(machine.files.OpenHandleCount(/*includeExternal=*/true), 0u);
}

TEST_F(TimedEventsTest, HoldOfAMissingFileIsRefused) {
  // A missing file yields 0 and schedules no release.
  EXPECT_EQ(platform::sim::HoldFile(machine, "C:\\none.dat", platform::kGenericRead, 0, 10), 0u);
  EXPECT_TRUE(machine.timedEvents.Pending().empty());
}

}  // namespace
