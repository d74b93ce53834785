#pragma once

// A pool of worker threads that runs jobs out of order and delivers their outcomes in the
// order they were submitted. It knows nothing of what its jobs do: a job is a function to
// run on a worker and a function to deliver its outcome on the thread that submits, with
// the claim it makes while it is in flight.
//
// - Order: `deliver` is called on the submitting thread, job after job, in submission
//   order, whatever order the workers finish in.
// - Bound: the jobs in flight (submitted, not delivered) claim at most the limits' bytes
//   and descriptors, and number at most `jobsPerThread` a thread; a job whose claim alone
//   passes a limit runs with nothing else in flight. Submitting first waits for runs to end
//   and delivers what it must to stay within them.
// - Threads start when jobs wait and no thread is idle, up to the limit; where the system
//   gives fewer, the pool goes on with those it has, and with none it runs every job on the
//   submitting thread as it is submitted (as it does when the limit is one).
// - Outcomes: Success and Failure are delivered as they are. RetryAlone asks for the job
//   to run again once everything before it is delivered and nothing else runs (jobs after
//   it that have finished keep their results). RetryAloneRedoingLater does the same and
//   also throws away the results of the jobs after it (their `discard` is called) and runs
//   them again, in order, after it. A run again that asks for another is a Failure. No
//   exception leaves a run: std::bad_alloc becomes RetryAlone (Failure in a run again),
//   any other exception Failure. A pool without workers runs a job that asks again at
//   once, with the same guarantees.

#include "pool/worker_thread.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>

namespace quorvex::pool {

enum class Outcome : std::uint8_t { Success, Failure, RetryAlone, RetryAloneRedoingLater };

// What a job holds while it is in flight: `bytes` from its submission to its delivery, and
// `runBytes` more while it runs (the blocks of its work), which its end gives back, so that
// a finished job waiting for its turn keeps no room from the jobs after it.
struct Claim {
  std::uint64_t bytes = 0;
  std::uint32_t descriptors = 0;
  std::uint64_t runBytes = 0;
};

// Where a run happens: the thread's number (0 for the submitting thread, 1 up for the
// workers, at most `threadSlots - 1`); whether nothing else is in flight meanwhile (a pool
// without workers, or a run again); and whether this is the run again of a job that asked
// to run alone.
struct RunPlace {
  unsigned thread = 0;
  bool alone = false;
  bool again = false;
};

struct Job {
  // The work, on any thread; empty for a job that only delivers (lines to show in order,
  // say), which claims nothing and is finished at once.
  std::function<Outcome(const RunPlace&)> run;
  // On the submitting thread, in order; `outcome` is Success or Failure.
  std::function<void(Outcome outcome)> deliver;
  // On the submitting thread, for a finished run whose result is thrown away (before the
  // job runs again, or at a stop); may be empty.
  std::function<void()> discard;
  Claim claim;
  // Counts against the threads' share of jobs in flight; false for a job that only
  // delivers.
  bool isWork = true;
};

using StartThread = bool (*)(ThreadEntry entry, void* argument, std::size_t stackBytes,
                             WorkerThread& thread);

struct Limits {
  unsigned threads = 1;
  std::uint64_t bytes = std::numeric_limits<std::uint64_t>::max();
  std::uint32_t descriptors = std::numeric_limits<std::uint32_t>::max();
  unsigned jobsPerThread = 2;
  std::size_t stackBytes = 512u << 10;
  // How a thread is started; tests give one that fails.
  StartThread startThread = startWorkerThread;
};

struct OrderedPool;
struct PoolEnd {
  void operator()(OrderedPool* pool) const;
};
// Ending the pool delivers everything submitted (a barrier), then ends its threads.
using PoolHandle = std::unique_ptr<OrderedPool, PoolEnd>;

PoolHandle startPool(const Limits& limits);

// Hands in a job; may first deliver earlier ones to stay within the limits, and delivers
// the finished ones at the front afterwards.
void submit(OrderedPool& pool, Job job);

// Delivers the jobs at the front that have finished, without waiting.
void deliverFinished(OrderedPool& pool);

// Waits for the first job not yet delivered and delivers it; false when there is none.
bool deliverNext(OrderedPool& pool);

// Waits for every job submitted and delivers it: afterwards nothing is in flight.
void barrier(OrderedPool& pool);

// Lets the running jobs end, delivers, in order, the jobs at the front that have finished
// (up to the first that has not, or that must run again), and discards the rest without
// running them. The pool takes no more work afterwards: a later submit discards its job.
void stop(OrderedPool& pool);

// The numbers of `RunPlace::thread`: the submitting thread and one a worker the pool may
// start.
unsigned threadSlots(const OrderedPool& pool);

// The worker threads started so far.
unsigned threadsStarted(const OrderedPool& pool);

} // namespace quorvex::pool
