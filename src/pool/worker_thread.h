#pragma once

#include <cstddef>
#include <cstdint>

// The threads of the pool, over the platform's own calls (worker_thread_posix.cpp,
// worker_thread_win32.cpp), so that each gets the stack it is given rather than the
// platform's default of several megabytes, which sixteen threads would take from a
// process's address space before any work starts.
namespace quorvex::pool {

struct WorkerThread {
  std::uintptr_t handle = 0;
};

using ThreadEntry = void (*)(void* argument);

// Starts `entry(argument)` on a new thread with a stack of `stackBytes`, with the
// process's asynchronous signals blocked (they are the main thread's to take). False when
// the system gives no thread.
bool startWorkerThread(ThreadEntry entry, void* argument, std::size_t stackBytes,
                       WorkerThread& thread);

// Waits for the thread to end and releases it.
void joinWorkerThread(WorkerThread thread);

} // namespace quorvex::pool
