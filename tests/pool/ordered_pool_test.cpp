// The ordered pool with plain jobs that record what happened to them: where and how often
// they ran, what ran beside them, and the order of their deliveries.

#include "pool/ordered_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

namespace quorvex::pool {
namespace {

constexpr std::size_t mostJobs = 6000;

// What the jobs of one test share. Deliveries happen on the test's thread, runs anywhere.
struct Record {
  std::vector<int> delivered;
  std::vector<Outcome> outcomes;
  std::vector<int> discarded;
  std::atomic<int> running{0};
  std::atomic<int> mostRunning{0};
  std::atomic<std::uint64_t> runningBytes{0};
  std::atomic<std::uint64_t> mostRunningBytes{0};
  std::atomic<int> outstanding{0}; // jobs whose first run has begun, not yet delivered
  std::atomic<int> mostOutstanding{0};
  std::vector<std::atomic<int>> runs = std::vector<std::atomic<int>>(mostJobs);
  std::mutex placesMutex;
  std::vector<RunPlace> places = std::vector<RunPlace>(mostJobs); // of each job's last run
  std::vector<int> beside = std::vector<int>(mostJobs);           // others running then
};

template <typename Number> void raiseTo(std::atomic<Number>& most, Number value) {
  Number seen = most.load();
  while (value > seen && !most.compare_exchange_weak(seen, value)) {
  }
}

using Body = std::function<Outcome(const RunPlace& place, int run)>;

Outcome succeed(const RunPlace&, int) { return Outcome::Success; }

// Runs for a while that varies from job to job, so that later jobs often finish first.
Body busyFor(int n) {
  return [n](const RunPlace&, int) {
    std::this_thread::sleep_for(std::chrono::microseconds((n * 7919) % 400));
    return Outcome::Success;
  };
}

// Waits, two seconds at the most, until another job runs beside it: a pool of several
// threads starts another for the jobs submitted meanwhile, however slowly threads start.
Body untilAnotherRuns(const std::atomic<int>& running) {
  return [&running](const RunPlace&, int) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (running.load() < 2 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    return Outcome::Success;
  };
}

// Job `n`: runs `body` while counting what runs beside it, and records its delivery.
Job recordedJob(Record& record, int n, Body body, Claim claim = {1, 0}) {
  Job job;
  job.claim = claim;
  job.run = [&record, n, body, claim](const RunPlace& place) {
    const auto at = static_cast<std::size_t>(n);
    const int run = ++record.runs[at];
    if (run == 1) raiseTo(record.mostOutstanding, ++record.outstanding);
    const int beside = record.running++;
    raiseTo(record.mostRunning, beside + 1);
    raiseTo(record.mostRunningBytes, record.runningBytes += claim.bytes);
    {
      const std::lock_guard<std::mutex> lock(record.placesMutex);
      record.places[at] = place;
      record.beside[at] = beside;
    }
    struct Leave {
      Record& record;
      std::uint64_t bytes;
      ~Leave() {
        record.runningBytes -= bytes;
        --record.running;
      }
    } leave{record, claim.bytes};
    return body(place, run);
  };
  job.deliver = [&record, n](Outcome outcome) {
    if (record.runs[static_cast<std::size_t>(n)] > 0) --record.outstanding;
    record.delivered.push_back(n);
    record.outcomes.push_back(outcome);
  };
  job.discard = [&record, n] { record.discarded.push_back(n); };
  return job;
}

std::vector<int> upTo(int count) {
  std::vector<int> numbers;
  for (int i = 0; i < count; ++i)
    numbers.push_back(i);
  return numbers;
}

Limits threads(unsigned count) {
  Limits limits;
  limits.threads = count;
  return limits;
}

TEST(OrderedPool, DeliversInSubmissionOrderWithManyMoreJobsThanThreads) {
  struct Case {
    unsigned threads;
    int jobs;
  };
  for (const Case c : {Case{1, 50}, Case{3, 5000}, Case{16, 3000}}) {
    Record record;
    {
      const PoolHandle pool = startPool(threads(c.threads));
      for (int n = 0; n < c.jobs; ++n) {
        const Body body = n == 0 && c.threads > 1 ? untilAnotherRuns(record.running)
                          : n % 5 == 0            ? busyFor(n)
                                                  : Body(succeed);
        submit(*pool, recordedJob(record, n, body));
      }
      EXPECT_LE(threadsStarted(*pool), c.threads > 1 ? c.threads : 0u);
    }
    EXPECT_EQ(record.delivered, upTo(c.jobs)) << c.threads << " threads";
    for (int n = 0; n < c.jobs; ++n)
      ASSERT_EQ(record.runs[static_cast<std::size_t>(n)], 1) << "job " << n;
    if (c.threads > 1) {
      EXPECT_GT(record.mostRunning, 1) << "the jobs ran side by side";
    }
  }
}

// Lines to show between jobs: a job with nothing to run is delivered in its turn, at once
// when nothing is in flight.
TEST(OrderedPool, JobsThatOnlyDeliverKeepTheirPlace) {
  for (const unsigned count : {1u, 8u}) {
    Record record;
    std::vector<int> expected;
    const PoolHandle pool = startPool(threads(count));
    Job first;
    first.deliver = [&](Outcome) { record.delivered.push_back(-1); };
    submit(*pool, std::move(first));
    EXPECT_EQ(record.delivered, std::vector<int>{-1}) << "delivered before submit returns";
    expected.push_back(-1);
    for (int n = 0; n < 300; ++n) {
      submit(*pool, recordedJob(record, n, busyFor(n)));
      expected.push_back(n);
      Job lines;
      lines.deliver = [&record, n](Outcome) { record.delivered.push_back(1000 + n); };
      submit(*pool, std::move(lines));
      expected.push_back(1000 + n);
    }
    barrier(*pool);
    EXPECT_EQ(record.delivered, expected) << count << " threads";
  }
}

// The claims of the jobs in flight stay within the limits; a claim that passes a limit on
// its own runs with nothing beside it.
TEST(OrderedPool, ClaimsInFlightStayWithinTheLimits) {
  struct Case {
    const char* what;
    Limits limits;
    Claim claim;     // of most jobs
    Claim bigClaim;  // of every 50th job
    int mostRunning; // at most this many run at once (0: as many as the threads)
  };
  Limits bytes = threads(8);
  bytes.bytes = 1000;
  Limits descriptors = threads(8);
  descriptors.descriptors = 3;
  const Case cases[] = {
      {"bytes", bytes, {300, 0}, {5000, 0}, 3},
      {"descriptors", descriptors, {1, 1}, {1, 7}, 3},
      {"jobs a thread", threads(3), {1, 0}, {1, 0}, 0},
  };
  for (const Case& c : cases) {
    Record record;
    {
      const PoolHandle pool = startPool(c.limits);
      for (int n = 0; n < 400; ++n)
        submit(*pool, recordedJob(record, n, busyFor(n), n % 50 == 49 ? c.bigClaim : c.claim));
    }
    EXPECT_EQ(record.delivered, upTo(400)) << c.what;
    if (c.mostRunning > 0) {
      EXPECT_LE(record.mostRunning, c.mostRunning) << c.what;
    }
    EXPECT_LE(record.mostOutstanding, static_cast<int>(2 * c.limits.threads)) << c.what;
    for (int n = 49; n < 400; n += 50) {
      const bool passes =
          c.bigClaim.bytes > c.limits.bytes || c.bigClaim.descriptors > c.limits.descriptors;
      if (passes) {
        EXPECT_EQ(record.beside[static_cast<std::size_t>(n)], 0) << c.what << " job " << n;
      }
    }
  }
}

// The run bytes of a job come back when its run ends: while the first job still runs, the
// ones after it run and finish one after another within room for two runs, their held bytes
// waiting for their turn. Were the run bytes held until delivery, the third job could not
// be submitted before the first is delivered, and the first would wait in vain.
TEST(OrderedPool, RunBytesComeBackWhenTheRunEnds) {
  Limits limits = threads(4);
  limits.bytes = 1000;
  constexpr int later = 5;
  std::mutex mutex;
  std::condition_variable laterDone;
  int finished = 0;
  bool sawThemAll = false;
  Record record;
  {
    const PoolHandle pool = startPool(limits);
    const Claim claim{10, 0, 400};
    submit(*pool, recordedJob(
                      record, 0,
                      [&](const RunPlace&, int) {
                        std::unique_lock<std::mutex> lock(mutex);
                        // A long bound, so that a pool that keeps run bytes fails instead of
                        // hanging.
                        sawThemAll = laterDone.wait_for(lock, std::chrono::seconds(20),
                                                        [&] { return finished == later; });
                        return Outcome::Success;
                      },
                      claim));
    for (int n = 1; n <= later; ++n) {
      submit(*pool, recordedJob(
                        record, n,
                        [&](const RunPlace&, int) {
                          const std::lock_guard<std::mutex> lock(mutex);
                          ++finished;
                          laterDone.notify_all();
                          return Outcome::Success;
                        },
                        claim));
    }
  }
  EXPECT_TRUE(sawThemAll);
  EXPECT_EQ(record.delivered, upTo(later + 1));
  EXPECT_LE(record.mostRunning, 2);
}

// Threads start as jobs wait, not before: one job takes one thread, however many are
// allowed.
TEST(OrderedPool, StartsThreadsOnlyAsJobsWait) {
  const PoolHandle pool = startPool(threads(16));
  EXPECT_EQ(threadsStarted(*pool), 0u);
  Record record;
  submit(*pool, recordedJob(record, 0, succeed));
  barrier(*pool);
  EXPECT_EQ(threadsStarted(*pool), 1u);
  // Jobs that wait for each other need a thread each.
  std::atomic<int> arrived{0};
  for (int n = 1; n <= 4; ++n) {
    submit(*pool, recordedJob(record, n, [&](const RunPlace&, int) {
      ++arrived;
      while (arrived < 4)
        std::this_thread::yield();
      return Outcome::Success;
    }));
  }
  barrier(*pool);
  EXPECT_GE(threadsStarted(*pool), 4u);
  EXPECT_LE(threadsStarted(*pool), 5u);
  EXPECT_EQ(record.delivered, upTo(5));
}

// Where the system gives fewer threads than asked, the pool goes on with those it got, and
// with none at all on the submitting thread.
std::atomic<int> threadsToGive{0};

bool startFewThreads(ThreadEntry entry, void* argument, std::size_t stackBytes,
                     WorkerThread& thread) {
  if (threadsToGive-- <= 0) return false;
  return startWorkerThread(entry, argument, stackBytes, thread);
}

TEST(OrderedPool, GoesOnWithTheThreadsTheSystemGives) {
  for (const int given : {0, 1, 2}) {
    threadsToGive = given;
    Limits limits = threads(8);
    limits.startThread = startFewThreads;
    Record record;
    const PoolHandle pool = startPool(limits);
    for (int n = 0; n < 500; ++n)
      submit(*pool, recordedJob(record, n, busyFor(n)));
    barrier(*pool);
    EXPECT_EQ(threadsStarted(*pool), static_cast<unsigned>(given));
    EXPECT_EQ(record.delivered, upTo(500)) << given << " threads given";
    EXPECT_LE(record.mostOutstanding, std::max(2 * given, 1)) << given << " threads given";
    for (int n = 0; n < 500; ++n) {
      const unsigned thread = record.places[static_cast<std::size_t>(n)].thread;
      if (given == 0) {
        ASSERT_EQ(thread, 0u) << "job " << n;
      } else {
        ASSERT_TRUE(thread >= 1 && thread <= static_cast<unsigned>(given)) << "job " << n;
      }
    }
  }
}

// No exception leaves a run: a job that throws is delivered as a failure, one that runs
// out of memory runs again alone, and the jobs around them go on.
TEST(OrderedPool, AnExceptionBecomesTheJobsOutcome) {
  for (const unsigned count : {1u, 6u}) {
    Record record;
    {
      const PoolHandle pool = startPool(threads(count));
      for (int n = 0; n < 60; ++n) {
        Body body = busyFor(n);
        if (n == 10) body = [](const RunPlace&, int) -> Outcome { throw std::runtime_error("x"); };
        if (n == 20) {
          body = [](const RunPlace&, int run) -> Outcome {
            if (run == 1) throw std::bad_alloc();
            return Outcome::Success;
          };
        }
        if (n == 30) body = [](const RunPlace&, int) -> Outcome { throw std::bad_alloc(); };
        submit(*pool, recordedJob(record, n, body));
      }
    }
    ASSERT_EQ(record.delivered, upTo(60)) << count << " threads";
    for (int n = 0; n < 60; ++n) {
      const Outcome expected = n == 10 || n == 30 ? Outcome::Failure : Outcome::Success;
      EXPECT_EQ(record.outcomes[static_cast<std::size_t>(n)], expected) << "job " << n;
    }
    EXPECT_EQ(record.runs[10], 1);
    EXPECT_EQ(record.runs[20], 2) << "out of memory: once more, alone";
    EXPECT_EQ(record.runs[30], 2) << "out of memory alone too: a failure";
    EXPECT_TRUE(record.places[20].alone && record.places[20].again);
  }
}

// A job that asks to run alone runs again once everything before it is delivered and
// nothing else runs; jobs after it that finished keep their results, unless it asks for
// them to be redone, when they are discarded and run again after it, in order.
TEST(OrderedPool, RetryAloneRunsWithNothingElseInFlight) {
  struct Case {
    Outcome asked;
    bool redoesLater;
  };
  for (const unsigned count : {1u, 8u}) {
    for (const Case c :
         {Case{Outcome::RetryAlone, false}, Case{Outcome::RetryAloneRedoingLater, true}}) {
      Record record;
      constexpr int jobs = 80;
      {
        const PoolHandle pool = startPool(threads(count));
        for (int n = 0; n < jobs; ++n) {
          Body body = n % 3 == 0 ? busyFor(n) : Body(succeed);
          if (n == 40) {
            body = [&record, c](const RunPlace& place, int run) {
              if (run == 1) {
                // Later jobs get the time to finish before this one is taken back.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                return c.asked;
              }
              // Everything before has been delivered when the job runs again.
              EXPECT_EQ(record.delivered, upTo(40));
              EXPECT_TRUE(place.alone);
              EXPECT_TRUE(place.again);
              EXPECT_EQ(place.thread, 0u);
              return Outcome::Success;
            };
          }
          submit(*pool, recordedJob(record, n, body));
        }
      }
      const std::string what =
          std::to_string(count) + " threads, redo " + std::to_string(c.redoesLater);
      EXPECT_EQ(record.delivered, upTo(jobs)) << what;
      EXPECT_EQ(record.runs[40], 2) << what;
      EXPECT_EQ(record.beside[40], 0) << what << ": nothing ran beside it";
      for (const Outcome outcome : record.outcomes)
        EXPECT_EQ(outcome, Outcome::Success) << what;
      int redone = 0;
      for (int n = 41; n < jobs; ++n) {
        const int runs = record.runs[static_cast<std::size_t>(n)];
        ASSERT_EQ(runs, c.redoesLater && runs == 2 ? 2 : 1) << what << " job " << n;
        redone += runs - 1;
      }
      EXPECT_EQ(record.discarded.size(), static_cast<std::size_t>(redone)) << what;
      if (c.redoesLater && count > 1) {
        EXPECT_GT(redone, 0) << what << ": later jobs had finished";
      }
      if (!c.redoesLater) {
        EXPECT_TRUE(record.discarded.empty()) << what;
      }
      for (std::size_t i = 1; i < record.discarded.size(); ++i)
        EXPECT_LT(record.discarded[i - 1], record.discarded[i]) << what;
    }
  }
}

// After a barrier everything submitted is delivered; the pool takes more work afterwards.
TEST(OrderedPool, ABarrierDeliversEverythingSubmitted) {
  Record record;
  const PoolHandle pool = startPool(threads(4));
  for (int round = 0; round < 5; ++round) {
    for (int n = 100 * round; n < 100 * round + 100; ++n)
      submit(*pool, recordedJob(record, n, busyFor(n)));
    barrier(*pool);
    EXPECT_EQ(record.delivered.size(), static_cast<std::size_t>(100 * round + 100));
    EXPECT_EQ(record.outstanding, 0);
  }
}

// A stop delivers, in order, the jobs at the front that have finished and throws the rest
// away: the finished ones are discarded, the others never run.
TEST(OrderedPool, AStopDeliversWhatHasFinishedAndDiscardsTheRest) {
  Record record;
  std::atomic<bool> release{false};
  const PoolHandle pool = startPool(threads(4));
  for (int n = 0; n < 5; ++n)
    submit(*pool, recordedJob(record, n, succeed));
  barrier(*pool);
  // Job 5 holds its thread until the stop has begun; 6 and 7 finish meanwhile.
  submit(*pool, recordedJob(record, 5, [&](const RunPlace&, int) {
    while (!release)
      std::this_thread::yield();
    return Outcome::Success;
  }));
  submit(*pool, recordedJob(record, 6, succeed));
  submit(*pool, recordedJob(record, 7, succeed));
  while (record.runs[6] == 0 || record.runs[7] == 0 || record.running > 1)
    std::this_thread::yield();
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    release = true;
  });
  stop(*pool);
  releaser.join();
  // Job 5 ran to its end, so the stop delivered it and everything after it that had
  // finished.
  EXPECT_EQ(record.delivered, upTo(8));
  EXPECT_TRUE(record.discarded.empty());
  submit(*pool, recordedJob(record, 8, succeed));
  barrier(*pool);
  EXPECT_EQ(record.runs[8], 0) << "a stopped pool runs nothing more";
  EXPECT_EQ(record.delivered.size(), 8u);
}

TEST(OrderedPool, AStopThrowsAwayWhatFollowsAJobThatMustRunAgain) {
  Record record;
  std::atomic<bool> stopping{false};
  const PoolHandle pool = startPool(threads(4));
  submit(*pool, recordedJob(record, 0, succeed));
  // Job 1 asks to run again alone, but only once the stop has begun, so that nothing takes
  // it back before.
  submit(*pool, recordedJob(record, 1, [&](const RunPlace&, int) {
    while (!stopping)
      std::this_thread::yield();
    return Outcome::RetryAlone;
  }));
  for (int n = 2; n < 6; ++n)
    submit(*pool, recordedJob(record, n, succeed));
  while (record.runs[5] == 0 || record.running > 1)
    std::this_thread::yield();
  stopping = true;
  stop(*pool);
  EXPECT_EQ(record.delivered, std::vector<int>{0});
  EXPECT_EQ(record.runs[1], 1) << "not run again after the stop";
  EXPECT_EQ(record.discarded, (std::vector<int>{1, 2, 3, 4, 5}));
}

} // namespace
} // namespace quorvex::pool
