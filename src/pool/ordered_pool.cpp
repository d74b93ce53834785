#include "pool/ordered_pool.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <vector>

namespace quorvex::pool {
namespace {

enum class State : std::uint8_t { Waiting, Running, Finished };

struct Item {
  Job job;
  State state = State::Waiting; // under the pool's mutex once the item is queued
  Outcome outcome = Outcome::Success;
  std::uint64_t givenBack = 0; // of its run bytes, since its last run ended; under the mutex
};

bool asksToRunAlone(Outcome outcome) {
  return outcome == Outcome::RetryAlone || outcome == Outcome::RetryAloneRedoingLater;
}

// The job's run, with every exception turned into its outcome.
Outcome runGuarded(const Job& job, const RunPlace& place) {
  try {
    const Outcome outcome = job.run(place);
    return place.again && asksToRunAlone(outcome) ? Outcome::Failure : outcome;
  } catch (const std::bad_alloc&) {
    return place.again ? Outcome::Failure : Outcome::RetryAlone;
  } catch (...) {
    return Outcome::Failure;
  }
}

struct Worker {
  OrderedPool* pool;
  unsigned thread;
};

} // namespace

struct OrderedPool {
  Limits limits;
  unsigned threadLimit = 1; // lowered when the system gives fewer threads
  bool runsInline = true;   // every job on the submitting thread, as it comes
  bool stopped = false;

  // The submitting thread's alone.
  std::deque<std::unique_ptr<Item>> order;
  std::uint64_t bytesInFlight = 0;
  std::uint64_t descriptorsInFlight = 0;
  std::size_t workInFlight = 0;
  std::deque<Worker> workers; // their addresses stay put
  std::vector<WorkerThread> threads;

  // Shared with the workers, under the mutex.
  std::mutex mutex;
  std::condition_variable workReady;
  std::condition_variable itemDone;
  std::deque<Item*> queue;
  std::uint64_t givenBack = 0; // run bytes of ended runs, not yet taken off bytesInFlight
  unsigned idle = 0;
  unsigned running = 0;
  bool paused = false; // no worker takes a job
  bool ending = false;
};

namespace {

void workerLoop(void* argument) {
  const Worker& worker = *static_cast<const Worker*>(argument);
  OrderedPool& pool = *worker.pool;
  std::unique_lock<std::mutex> lock(pool.mutex);
  for (;;) {
    ++pool.idle;
    pool.workReady.wait(lock, [&] { return pool.ending || (!pool.paused && !pool.queue.empty()); });
    --pool.idle;
    if (pool.ending) return;
    Item* item = pool.queue.front();
    pool.queue.pop_front();
    item->state = State::Running;
    ++pool.running;
    lock.unlock();
    const Outcome outcome = runGuarded(item->job, RunPlace{worker.thread, false, false});
    lock.lock();
    item->outcome = outcome;
    item->state = State::Finished;
    item->givenBack = item->job.claim.runBytes;
    pool.givenBack += item->givenBack;
    --pool.running;
    // Woken after the lock is given back, so that the waiting thread does not wake into it.
    lock.unlock();
    pool.itemDone.notify_all();
    lock.lock();
  }
}

// Starts one more worker when a job waits that no idle worker will take; with no worker
// at all the pool runs its jobs on the submitting thread from then on.
void growIfWaiting(OrderedPool& pool) {
  if (pool.threads.size() >= pool.threadLimit) return;
  {
    const std::lock_guard<std::mutex> lock(pool.mutex);
    if (pool.queue.size() <= pool.idle) return;
  }
  Worker& worker =
      pool.workers.emplace_back(Worker{&pool, static_cast<unsigned>(pool.threads.size() + 1)});
  WorkerThread thread;
  if (pool.limits.startThread(workerLoop, &worker, pool.limits.stackBytes, thread)) {
    pool.threads.push_back(thread);
    return;
  }
  pool.workers.pop_back();
  pool.threadLimit = static_cast<unsigned>(pool.threads.size());
}

// Takes the run bytes that ended runs gave back off the bytes in flight.
void takeGivenBack(OrderedPool& pool) {
  const std::lock_guard<std::mutex> lock(pool.mutex);
  pool.bytesInFlight -= pool.givenBack;
  pool.givenBack = 0;
}

void release(OrderedPool& pool, const Item& item) {
  takeGivenBack(pool);
  pool.bytesInFlight -= item.job.claim.bytes + item.job.claim.runBytes - item.givenBack;
  pool.descriptorsInFlight -= item.job.claim.descriptors;
  if (item.job.isWork) --pool.workInFlight;
}

// Waits until no worker runs a job, and keeps them from taking one until `resume`.
void drain(OrderedPool& pool) {
  std::unique_lock<std::mutex> lock(pool.mutex);
  pool.paused = true;
  pool.itemDone.wait(lock, [&] { return pool.running == 0; });
}

void resume(OrderedPool& pool) {
  {
    const std::lock_guard<std::mutex> lock(pool.mutex);
    pool.paused = false;
  }
  pool.workReady.notify_all();
}

// The job at the front asked to run alone: it runs again on this thread once the workers
// have drained; with RetryAloneRedoingLater, the jobs after it go back to the queue, their
// finished results discarded, to run after it in order.
Outcome runAlone(OrderedPool& pool, Item& front) {
  drain(pool);
  if (front.outcome == Outcome::RetryAloneRedoingLater) {
    std::vector<Item*> later;
    for (std::size_t i = 1; i < pool.order.size(); ++i) {
      Item& item = *pool.order[i];
      if (!item.job.run) continue;
      if (item.state == State::Finished && item.job.discard) item.job.discard();
      later.push_back(&item);
    }
    takeGivenBack(pool);
    const std::lock_guard<std::mutex> lock(pool.mutex);
    pool.queue.assign(later.begin(), later.end());
    for (Item* item : later) {
      // Run again, it holds its run bytes again.
      pool.bytesInFlight += item->givenBack;
      item->givenBack = 0;
      item->state = State::Waiting;
    }
  }
  const Outcome outcome = runGuarded(front.job, RunPlace{0, true, true});
  resume(pool);
  return outcome;
}

// Delivers the first job of the order, waiting for it when `wait` is set; false when there
// is nothing to deliver.
bool deliverFront(OrderedPool& pool, bool wait) {
  if (pool.order.empty()) return false;
  Item& item = *pool.order.front();
  {
    std::unique_lock<std::mutex> lock(pool.mutex);
    if (!wait && item.state != State::Finished) return false;
    pool.itemDone.wait(lock, [&] { return item.state == State::Finished; });
  }
  const Outcome outcome = asksToRunAlone(item.outcome) ? runAlone(pool, item) : item.outcome;
  release(pool, item);
  const std::unique_ptr<Item> delivered = std::move(pool.order.front());
  pool.order.pop_front();
  if (delivered->job.deliver) delivered->job.deliver(outcome);
  return true;
}

bool passesLimits(const OrderedPool& pool, const Job& job) {
  const std::size_t mostWork =
      static_cast<std::size_t>(pool.limits.jobsPerThread) * std::max(pool.threadLimit, 1u);
  return pool.bytesInFlight + job.claim.bytes + job.claim.runBytes > pool.limits.bytes ||
         pool.descriptorsInFlight + job.claim.descriptors > pool.limits.descriptors ||
         (job.isWork && pool.workInFlight >= mostWork);
}

// The path of a pool with no worker: the job runs here, and again alone when it asks to,
// and is delivered at once.
void runInline(Job& job) {
  Outcome outcome = runGuarded(job, RunPlace{0, true, false});
  if (asksToRunAlone(outcome)) outcome = runGuarded(job, RunPlace{0, true, true});
  if (job.deliver) job.deliver(outcome);
}

} // namespace

void PoolEnd::operator()(OrderedPool* pool) const {
  if (pool == nullptr) return;
  if (!pool->stopped) barrier(*pool);
  {
    const std::lock_guard<std::mutex> lock(pool->mutex);
    pool->ending = true;
  }
  pool->workReady.notify_all();
  for (const WorkerThread& thread : pool->threads)
    joinWorkerThread(thread);
  delete pool;
}

PoolHandle startPool(const Limits& limits) {
  PoolHandle pool(new OrderedPool);
  pool->limits = limits;
  pool->threadLimit = limits.threads;
  pool->runsInline = limits.threads <= 1;
  return pool;
}

void submit(OrderedPool& pool, Job job) {
  if (pool.stopped) return;
  if (!job.run) {
    job.isWork = false;
    job.claim = {};
    if (pool.order.empty()) {
      if (job.deliver) job.deliver(Outcome::Success);
      return;
    }
    auto item = std::make_unique<Item>();
    item->job = std::move(job);
    item->state = State::Finished;
    pool.order.push_back(std::move(item));
    return;
  }
  while (!pool.order.empty()) {
    takeGivenBack(pool);
    if (!passesLimits(pool, job)) break;
    if (deliverFront(pool, false)) continue;
    // Room comes back when the front is done or another run ends.
    const Item& front = *pool.order.front();
    std::unique_lock<std::mutex> lock(pool.mutex);
    pool.itemDone.wait(lock, [&] { return front.state == State::Finished || pool.givenBack > 0; });
  }
  if (pool.runsInline) {
    runInline(job);
    return;
  }
  pool.bytesInFlight += job.claim.bytes + job.claim.runBytes;
  pool.descriptorsInFlight += job.claim.descriptors;
  if (job.isWork) ++pool.workInFlight;
  auto item = std::make_unique<Item>();
  item->job = std::move(job);
  Item* queued = item.get();
  pool.order.push_back(std::move(item));
  {
    const std::lock_guard<std::mutex> lock(pool.mutex);
    pool.queue.push_back(queued);
  }
  pool.workReady.notify_one();
  growIfWaiting(pool);
  if (pool.threads.empty()) {
    // The system gave no thread at all: this job runs here, and every later one too.
    // Nothing else can be in flight, since no thread ever ran a job.
    pool.runsInline = true;
    {
      const std::lock_guard<std::mutex> lock(pool.mutex);
      pool.queue.clear();
    }
    queued->outcome = runGuarded(queued->job, RunPlace{0, true, false});
    queued->state = State::Finished;
    barrier(pool);
    return;
  }
  deliverFinished(pool);
}

void deliverFinished(OrderedPool& pool) {
  while (deliverFront(pool, false)) {
  }
}

bool deliverNext(OrderedPool& pool) { return deliverFront(pool, true); }

void barrier(OrderedPool& pool) {
  while (deliverFront(pool, true)) {
  }
}

void stop(OrderedPool& pool) {
  if (pool.stopped) return;
  pool.stopped = true;
  drain(pool);
  {
    const std::lock_guard<std::mutex> lock(pool.mutex);
    pool.queue.clear();
  }
  while (!pool.order.empty() && pool.order.front()->state == State::Finished &&
         !asksToRunAlone(pool.order.front()->outcome)) {
    deliverFront(pool, false);
  }
  for (const std::unique_ptr<Item>& item : pool.order) {
    if (item->job.run && item->state == State::Finished && item->job.discard) item->job.discard();
    release(pool, *item);
  }
  pool.order.clear();
}

unsigned threadSlots(const OrderedPool& pool) { return pool.limits.threads + 1; }

unsigned threadsStarted(const OrderedPool& pool) {
  return static_cast<unsigned>(pool.threads.size());
}

} // namespace quorvex::pool
