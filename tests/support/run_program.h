#pragma once

#include <string>
#include <vector>

namespace quorvex::testing {

// What a run of the real program left: its exit status and its standard output as raw bytes.
struct ProgramRun {
  int status;
  std::string output;
};

ProgramRun runProgram(const std::vector<std::string>& arguments,
                      const std::string& workingDirectory);

} // namespace quorvex::testing
