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

} // namespace quorvex::testkit
