/*
 * Makes a new file under a temporary name and keeps the list of live temporary files in step with
 * it. Each try claims a slot, runs the caller's `make`, then marks the slot live or releases it,
 * all with interruptions held. On success the caller owns the name and the slot.
 */
#include "files/file_layer.h"
#include "files/file_platform.h"
#include "files/live_temporaries.h"

#include <atomic>

namespace quorvex {

namespace file_platform {

bool makeTemporary(const std::string& finalName, std::string& name, int& slot,
                   const std::function<bool(const std::string& name, bool& exists)>& make) {
  // Runs once, on the first call, and other threads wait for it, so no file is made before
  // installCleanup has returned.
  static const bool cleanupInstalled = (installCleanup(), true);
  (void)cleanupInstalled;
  static std::atomic<unsigned> made{0};
  const std::string directory = directoryPartOf(finalName);
  const unsigned long processId = currentProcessId();
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = live_temporaries::temporaryName(directory, processId, made++);
    holdInterruptions();
    slot = live_temporaries::claim(name);
    if (slot < 0) {
      releaseInterruptions();
      noteFailure(name.size() >= live_temporaries::nameBytes ? OwnFailure::NameTooLong
                                                             : OwnFailure::TooManyOpen);
      break;
    }
    bool exists = false;
    const bool madeNow = make(name, exists);
    if (madeNow)
      live_temporaries::markLive(slot);
    else
      live_temporaries::release(slot);
    releaseInterruptions();
    if (madeNow) return true;
    // Only a name that is already taken earns another try, under the next number; other failures
    // would just repeat.
    if (!exists) break;
  }
  // Callers read an empty name as no temporary file.
  name.clear();
  slot = -1;
  return false;
}

} // namespace file_platform

FileHandle createTemporary(const std::string& finalName, std::string& name, int& slot) {
  FileHandle file;
  file_platform::makeTemporary(finalName, name, slot,
                               [&](const std::string& temporaryName, bool& exists) {
                                 file = file_platform::createNewFile(temporaryName, exists);
                                 return file.isValid();
                               });
  return file;
}

} // namespace quorvex
