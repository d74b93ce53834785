#include "support/terminal_run.h"

#include <cerrno>
#include <cstdio>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <string_view>

#ifndef QUORVEX_PROGRAM
#error "QUORVEX_PROGRAM must name the program under test"
#endif

extern char** environ;

namespace quorvex::testkit {
namespace {

bool isLocaleOrConsoleSetting(std::string_view entry) {
  for (const std::string_view name : {"LANG=", "LANGUAGE=", "QUORVEX_CONSOLE=", "QUORVEX_NAMES="}) {
    if (entry.starts_with(name)) return true;
  }
  return entry.starts_with("LC_");
}

std::vector<std::string> childEnvironment(const std::vector<std::string>& added) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!isLocaleOrConsoleSetting(*entry)) entries.emplace_back(*entry);
  }
  entries.insert(entries.end(), added.begin(), added.end());
  return entries;
}

std::vector<char*> pointersTo(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings)
    pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Reads until the other end is closed: a pipe then gives 0, a pseudo-terminal EIO.
std::string readAll(int descriptor) {
  std::string bytes;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(descriptor, buffer, sizeof buffer);
    if (got > 0) {
      bytes.append(buffer, static_cast<std::size_t>(got));
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      return bytes;
    }
  }
}

// A pseudo-terminal whose line discipline leaves "\n" alone, so that what is read back is
// the program's own bytes.
bool openTerminal(int& reading, int& writing) {
  if (openpty(&reading, &writing, nullptr, nullptr, nullptr) != 0) return false;
  termios settings{};
  tcgetattr(writing, &settings);
  settings.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
  tcsetattr(writing, TCSANOW, &settings);
  return true;
}

} // namespace

ProgramRun runProgramOn(ProgramOutput output, const std::vector<std::string>& arguments,
                        const std::string& workingDirectory,
                        const std::vector<std::string>& environment) {
  std::vector<std::string> words = {QUORVEX_PROGRAM};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<std::string> variables = childEnvironment(environment);
  std::vector<char*> argv = pointersTo(words);
  std::vector<char*> envp = pointersTo(variables);

  ProgramRun run;
  int reading = -1;
  int writing = -1;
  int errorEnds[2] = {-1, -1};
  if (output != ProgramOutput::Pipe) {
    if (!openTerminal(reading, writing)) return run;
    // Standard error is a terminal of its own, so that each stream's bytes are read apart.
    if (output == ProgramOutput::Terminal && !openTerminal(errorEnds[0], errorEnds[1])) return run;
  } else {
    int ends[2];
    if (pipe(ends) != 0) return run;
    reading = ends[0];
    writing = ends[1];
    if (pipe(errorEnds) != 0) return run;
  }
  // With standard error on the terminal, standard output goes to a file of its own, so that
  // what the terminal shows is standard error alone.
  std::FILE* outputFile = nullptr;
  if (output == ProgramOutput::ErrorTerminal) {
    outputFile = std::tmpfile();
    if (outputFile == nullptr) return run;
  }
  const pid_t child = fork();
  if (child == 0) {
    close(reading);
    if (output != ProgramOutput::Pipe) {
      // The terminal becomes the controlling terminal and all three standard streams.
      if (login_tty(writing) != 0) _exit(126);
      if (outputFile != nullptr) dup2(fileno(outputFile), STDOUT_FILENO);
      if (errorEnds[1] >= 0) {
        dup2(errorEnds[1], STDERR_FILENO);
        close(errorEnds[0]);
        close(errorEnds[1]);
      }
    } else {
      dup2(writing, STDOUT_FILENO);
      close(writing);
      dup2(errorEnds[1], STDERR_FILENO);
      close(errorEnds[0]);
      close(errorEnds[1]);
    }
    if (chdir(workingDirectory.c_str()) != 0) _exit(127);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(writing);
  if (errorEnds[1] >= 0) close(errorEnds[1]);
  // What the runs write on standard error is a line or two: it waits in its pipe (or its
  // terminal) until standard output is read to its end.
  if (child > 0) run.output = readAll(reading);
  close(reading);
  if (errorEnds[0] >= 0) {
    if (child > 0) run.errors = readAll(errorEnds[0]);
    close(errorEnds[0]);
  }
  int status = 0;
  if (child > 0 && waitpid(child, &status, 0) == child) {
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  if (outputFile != nullptr) {
    // What the terminal showed is standard error's; standard output is the file's.
    run.errors = std::move(run.output);
    lseek(fileno(outputFile), 0, SEEK_SET);
    run.output = readAll(fileno(outputFile));
    std::fclose(outputFile);
  }
  return run;
}

} // namespace quorvex::testkit
