#pragma once

// Runs the real quorvex program for the end-to-end tests.

#include <string>
#include <vector>

namespace quorvex::testkit {

struct ProgramRun {
  int status = -1;    // the exit status as the parent process sees it
  std::string output; // standard output, byte for byte
  std::string errors; // standard error, byte for byte
  int signal = 0;     // the signal that ended it, where one did (POSIX)
};

// Where the program's standard output goes. All but Pipe are POSIX only.
enum class OutputTo {
  Pipe,       // a pipe that the test reads to its end
  FullDevice, // /dev/full: every write fails for want of space
  Closed,     // descriptor 1 closed
  ClosedPipe, // a pipe whose reader has gone before the program writes
};

struct RunOptions {
  std::vector<std::string> environment; // "NAME=value" each, added to the test's own
  OutputTo output = OutputTo::Pipe;
  bool ignoreSigpipe = false; // the program starts with SIGPIPE ignored
  bool unprivileged = false;  // as nobody when the test runs as root, whom no permission stops
};

// On POSIX the program runs under the C.UTF-8 locale, without QUORVEX_NAMES and
// QUORVEX_CONSOLE, so that the names of the files it writes do not hang on the test's
// environment.
ProgramRun runProgram(const std::vector<std::string>& arguments,
                      const std::string& workingDirectory);
ProgramRun runProgram(const std::vector<std::string>& arguments,
                      const std::string& workingDirectory, const RunOptions& options);

// A fresh empty directory under the system's temporary directory.
std::string makeScratchDirectory();

} // namespace quorvex::testkit
