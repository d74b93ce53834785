#include "pool/worker_thread.h"

#include <pthread.h>
#include <signal.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <climits>
#include <cstring>
#include <memory>
#include <new>

namespace quorvex::pool {
namespace {

struct Start {
  ThreadEntry entry;
  void* argument;
};

extern "C" void* runStart(void* start) {
  const Start call = *static_cast<const Start*>(start);
  delete static_cast<const Start*>(start);
  call.entry(call.argument);
  return nullptr;
}

// glibc gives each thread that allocates an arena of its own, which reserves 64 MiB of
// address space and keeps what that thread frees for its own later use: sixteen threads
// make a run's memory grow with them, and can take a limited address space before any
// work starts. The threads share the main arena instead; they allocate a few blocks a job.
void shareOneArena() {
#if defined(__GLIBC__)
  static const bool shared = mallopt(M_ARENA_MAX, 1) == 1;
  (void)shared;
#endif
}

} // namespace

bool startWorkerThread(ThreadEntry entry, void* argument, std::size_t stackBytes,
                       WorkerThread& thread) {
  static_assert(sizeof(pthread_t) <= sizeof thread.handle);
  shareOneArena();
  std::unique_ptr<Start> start;
  try {
    start = std::make_unique<Start>(Start{entry, argument});
  } catch (const std::bad_alloc&) {
    return false;
  }
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  // PTHREAD_STACK_MIN may be a call (glibc 2.34 and later), and is signed.
  const std::size_t leastStack = static_cast<std::size_t>(PTHREAD_STACK_MIN);
  if (stackBytes < leastStack) stackBytes = leastStack;
  pthread_attr_setstacksize(&attributes, stackBytes);
  // The new thread inherits the mask in force here: every signal that can be blocked.
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  pthread_t id;
  const int result = pthread_create(&id, &attributes, runStart, start.get());
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  pthread_attr_destroy(&attributes);
  if (result != 0) return false;
  start.release(); // the thread's now
  thread.handle = 0;
  std::memcpy(&thread.handle, &id, sizeof id);
  return true;
}

void joinWorkerThread(WorkerThread thread) {
  pthread_t id;
  std::memcpy(&id, &thread.handle, sizeof id);
  pthread_join(id, nullptr);
}

} // namespace quorvex::pool
