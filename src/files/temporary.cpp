#include "files/file_layer.h"
#include "files/file_platform.h"
#include "files/live_temporaries.h"

#include <atomic>

namespace quorvex {

FileHandle createTemporary(const std::string& finalName, std::string& name, int& slot) {
  static const bool cleanupInstalled = (file_platform::installCleanup(), true);
  (void)cleanupInstalled;
  static std::atomic<unsigned> made{0};
  const std::string directory = file_platform::directoryPartOf(finalName);
  const unsigned long processId = file_platform::currentProcessId();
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
    const FileHandle file = file_platform::createNewFile(name, exists);
    if (file.isValid())
      live_temporaries::markLive(slot);
    else
      live_temporaries::release(slot);
    releaseInterruptions();
    if (file.isValid()) return file;
    if (!exists) break;
  }
  name.clear();
  slot = -1;
  return {};
}

} // namespace quorvex
