#include "pool/worker_thread.h"

#include <windows.h>

#include <memory>
#include <new>

namespace quorvex::pool {
namespace {

struct Start {
  ThreadEntry entry;
  void* argument;
};

DWORD WINAPI runStart(LPVOID start) {
  const Start call = *static_cast<const Start*>(start);
  delete static_cast<const Start*>(start);
  call.entry(call.argument);
  return 0;
}

} // namespace

// Windows delivers Ctrl+C on a thread of its own, so there is no signal to block here.
bool startWorkerThread(ThreadEntry entry, void* argument, std::size_t stackBytes,
                       WorkerThread& thread) {
  std::unique_ptr<Start> start;
  try {
    start = std::make_unique<Start>(Start{entry, argument});
  } catch (const std::bad_alloc&) {
    return false;
  }
  // The size is the stack's reservation, not only its first commit.
  const HANDLE handle = CreateThread(nullptr, stackBytes, runStart, start.get(),
                                     STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (handle == nullptr) return false;
  start.release(); // the thread's now
  thread.handle = reinterpret_cast<std::uintptr_t>(handle);
  return true;
}

void joinWorkerThread(WorkerThread thread) {
  const HANDLE handle = reinterpret_cast<HANDLE>(thread.handle);
  WaitForSingleObject(handle, INFINITE);
  CloseHandle(handle);
}

} // namespace quorvex::pool
