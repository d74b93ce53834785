#pragma once

// Runs the real quorvex program for the end-to-end tests.

#include <string>
#include <vector>

namespace quorvex::testkit {

struct ProgramRun {
  int status = -1;    // the exit status as the parent process sees it
  std::string output; // standard output, byte for byte
};

ProgramRun runProgram(const std::vector<std::string>& arguments,
                      const std::string& workingDirectory);

// A fresh empty directory under the system's temporary directory.
std::string makeScratchDirectory();

// Whether the file system takes names as Shift_JIS bytes, so that a double-byte character
// whose second byte is 0x5C is no separator: POSIX names are plain bytes, Windows reads
// them so only under code page 932.
#ifdef _WIN32
bool fileNamesAreShiftJis();
#else
inline bool fileNamesAreShiftJis() { return true; }
#endif

} // namespace quorvex::testkit
