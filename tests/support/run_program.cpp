#include "support/run_program.h"

#ifndef _WIN32

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#ifndef QUORVEX_PROGRAM
#error "QUORVEX_PROGRAM must name the program under test"
#endif

namespace quorvex::testkit {
namespace {

std::string readAll(int descriptor) {
  std::string bytes;
  char buffer[4096];
  ssize_t got;
  while ((got = read(descriptor, buffer, sizeof buffer)) > 0) {
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

} // namespace

ProgramRun runProgram(const std::vector<std::string>& arguments,
                      const std::string& workingDirectory) {
  return runProgram(arguments, workingDirectory, RunOptions{});
}

ProgramRun runProgram(const std::vector<std::string>& arguments,
                      const std::string& workingDirectory, const RunOptions& options) {
  std::vector<char*> argv;
  std::string program = QUORVEX_PROGRAM;
  argv.push_back(program.data());
  std::vector<std::string> words = arguments;
  for (std::string& word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);

  int pipeEnds[2];
  ProgramRun run;
  if (pipe(pipeEnds) != 0) return run;
  // Standard error goes to a file, read once the program has ended, so that neither stream
  // can fill its pipe while the test reads the other.
  std::FILE* errors = std::tmpfile();
  if (errors == nullptr) return run;
  if (options.output == OutputTo::ClosedPipe) {
    close(pipeEnds[0]);
    pipeEnds[0] = -1;
  }
  const pid_t child = fork();
  if (child == 0) {
    switch (options.output) {
    case OutputTo::Pipe:
    case OutputTo::ClosedPipe: dup2(pipeEnds[1], STDOUT_FILENO); break;
    case OutputTo::FullDevice: {
      const int full = open("/dev/full", O_WRONLY);
      if (full < 0) _exit(126);
      dup2(full, STDOUT_FILENO);
      close(full);
      break;
    }
    case OutputTo::Closed: close(STDOUT_FILENO); break;
    }
    dup2(fileno(errors), STDERR_FILENO);
    if (pipeEnds[0] >= 0) close(pipeEnds[0]);
    close(pipeEnds[1]);
    signal(SIGPIPE, options.ignoreSigpipe ? SIG_IGN : SIG_DFL);
    // 65534 is nobody on Debian and most systems.
    if (options.unprivileged && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
      _exit(125);
    }
    if (chdir(workingDirectory.c_str()) != 0) _exit(127);
    // Names of files made from entries follow the locale: the runs have one of their own,
    // whatever the test's environment, and the tests of other locales choose theirs.
    setenv("LC_ALL", "C.UTF-8", 1);
    unsetenv("QUORVEX_NAMES");
    unsetenv("QUORVEX_CONSOLE");
    // The run's own settings over those.
    for (const std::string& entry : options.environment) {
      const std::size_t equals = entry.find('=');
      setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(pipeEnds[1]);
  if (pipeEnds[0] >= 0) {
    run.output = readAll(pipeEnds[0]);
    close(pipeEnds[0]);
  }
  int status = 0;
  waitpid(child, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  std::fflush(errors);
  lseek(fileno(errors), 0, SEEK_SET);
  run.errors = readAll(fileno(errors));
  std::fclose(errors);
  return run;
}

std::string makeScratchDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quorvex-test-XXXXXX").string();
  const char* made = mkdtemp(pattern.data());
  return made ? std::string(made) : std::string();
}

} // namespace quorvex::testkit

#endif
