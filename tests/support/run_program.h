#pragma once

// Runs the real quorvex program for the end-to-end tests.

#include <string>
#include <vector>

namespace quorvex::testkit {

struct ProgramRun {
  int status = -1;    // the exit status as the parent process sees it
  std::string output; // standard output, byte for byte
  std::string errors; // standard error, where a run captures it apart
};

// On POSIX the program runs under the C.UTF-8 locale, without QUORVEX_NAMES and
// QUORVEX_CONSOLE, so that the names of the files it writes do not hang on the test's
// environment.
ProgramRun runProgram(const std::vector<std::string>& arguments,
                      const std::string& workingDirectory);

// A fresh empty directory under the system's temporary directory.
std::string makeScratchDirectory();

} // namespace quorvex::testkit
