#include "support/run_program.h"

#ifndef _WIN32

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#ifndef QUORVEX_PROGRAM
#error "QUORVEX_PROGRAM must name the program under test"
#endif

namespace quorvex::testkit {

ProgramRun runProgram(const std::vector<std::string>& arguments,
                      const std::string& workingDirectory) {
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
  const pid_t child = fork();
  if (child == 0) {
    dup2(pipeEnds[1], STDOUT_FILENO);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    if (chdir(workingDirectory.c_str()) != 0) _exit(127);
    // Names of files made from entries follow the locale: the runs have one of their own,
    // whatever the test's environment, and the tests of other locales choose theirs.
    setenv("LC_ALL", "C.UTF-8", 1);
    unsetenv("QUORVEX_NAMES");
    unsetenv("QUORVEX_CONSOLE");
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(pipeEnds[1]);
  char buffer[4096];
  ssize_t got;
  while ((got = read(pipeEnds[0], buffer, sizeof buffer)) > 0) {
    run.output.append(buffer, static_cast<std::size_t>(got));
  }
  close(pipeEnds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::string makeScratchDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quorvex-test-XXXXXX").string();
  const char* made = mkdtemp(pattern.data());
  return made ? std::string(made) : std::string();
}

} // namespace quorvex::testkit

#endif
