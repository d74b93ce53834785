#pragma once

// The list of live temporary files, shared by the platform sources of the file layer. It
// is written by the threads that prepare and commit files and read by a signal handler
// (or, on Windows, a console control handler), so it is a fixed array of slots whose
// states are atomics and whose names sit in fixed buffers: the handler takes no lock and
// obtains no memory.
//
// A slot goes free -> claimed (its name is being copied in) -> creating (the file is being
// opened) -> live (the file exists), and back to free once the file has been renamed into
// place or removed. The handler first sets `ending`, then takes every live slot for itself
// (live -> doomed) and removes its file. A creating thread stores `creating` before it
// reads `ending`, and the handler sets `ending` before it reads the states, so at least
// one of the two sees the other: either the thread gives up before it opens, or the handler
// waits until the file exists and removes it. The wait ends because a creating thread
// holds the interrupting signals blocked, so the handler never runs on top of it.

#include "files/file_layer.h"

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

namespace quorvex::live_temporaries {

inline constexpr std::size_t slotCount = largestTemporariesInFlight;
// A final name is at most 259 bytes; its temporary adds 30 bytes beside it.
inline constexpr std::size_t nameBytes = 320;

enum State : int { freeSlot, claimed, creating, live, doomed };

// The states apart from the names, so that a look through them touches a few pages only.
inline std::atomic<int> states[slotCount];
inline char names[slotCount][nameBytes];
inline std::atomic<bool> ending{false};

// The slot taken for `name`, or -1 when none is free, the name does not fit or the
// program is ending. On success the slot is `creating`: open the file, then call
// markLive or release.
inline int claim(const std::string& name) {
  if (name.size() >= nameBytes) return -1;
  // The search starts after the slot taken last, where the slots are free in a run that
  // commits in order: one look in most cases, not a pass over all of them.
  static std::atomic<std::size_t> next{0};
  const std::size_t first = next.load();
  for (std::size_t step = 0; step < slotCount; ++step) {
    const std::size_t i = (first + step) % slotCount;
    int expected = freeSlot;
    if (!states[i].compare_exchange_strong(expected, claimed)) continue;
    if (ending.load()) {
      states[i].store(freeSlot);
      return -1;
    }
    std::memcpy(names[i], name.c_str(), name.size() + 1);
    states[i].store(creating);
    if (ending.load()) {
      states[i].store(freeSlot);
      return -1;
    }
    next.store((i + 1) % slotCount);
    return static_cast<int>(i);
  }
  return -1;
}

inline void markLive(int slot) { states[slot].store(live); }

// The name of the `made`-th temporary file of process `processId` in `directory` (empty,
// or ending in a separator): 30 bytes after the directory, longer than any entry's name
// and the same length in every run; a dot first and ".tmp" last, so that no pattern of the
// formats' extensions finds it.
inline std::string temporaryName(const std::string& directory, unsigned long processId,
                                 unsigned made) {
  char ownPart[40];
  std::snprintf(ownPart, sizeof ownPart, ".quorvex-%010lu-%06u.tmp", processId, made % 1000000u);
  return directory + ownPart;
}

// Frees the slot of a file that no longer exists under its temporary name, unless the
// handler has taken it already. The file's maker keeps its slot, so nothing is searched.
inline void release(int slot) {
  int expected = states[slot].load();
  if (expected == creating || expected == live) {
    states[slot].compare_exchange_strong(expected, freeSlot);
  }
}

// Removes every live temporary file with `remove` and marks the program as ending, so that
// no new one is made. Async-signal-safe as long as `remove` and `pause` are.
inline void removeAll(void (*remove)(const char* name), void (*pause)()) {
  ending.store(true);
  for (std::size_t i = 0; i < slotCount; ++i) {
    // A thread in the middle of opening is given a while to finish; a file system that
    // stops answering must not keep an interrupted program alive for ever.
    for (int waited = 0; states[i].load() == creating && waited < 2000; ++waited)
      pause();
    int expected = live;
    if (states[i].compare_exchange_strong(expected, doomed)) remove(names[i]);
  }
}

} // namespace quorvex::live_temporaries
