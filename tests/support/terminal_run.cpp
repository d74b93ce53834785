#include "support/terminal_run.h"

#include <cerrno>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <cstdio>
#include <string_view>
#include <utility>

#ifndef QUORVEX_PROGRAM
#error "QUORVEX_PROGRAM must name the program under test"
#endif

extern char** environ;

namespace quorvex::testkit {
namespace {

bool isLocaleOrConsoleSetting(std::string_view entry) {
  for (const std::string_view name : {"LANG=", "LANGUAGE=", "QUORVEX_CONSOLE="}) {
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
  if (output != ProgramOutput::Pipe) {
    if (openpty(&reading, &writing, nullptr, nullptr, nullptr) != 0) return run;
    termios settings{};
    tcgetattr(writing, &settings);
    settings.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
    tcsetattr(writing, TCSANOW, &settings);
  } else {
    int ends[2];
    if (pipe(ends) != 0) return run;
    reading = ends[0];
    writing = ends[1];
  }
  // Standard error goes to a file of its own, so that what the terminal shows is standard
  // output alone.
  std::FILE* errors = std::tmpfile();
  if (errors == nullptr) return run;
  const pid_t child = fork();
  if (child == 0) {
    close(reading);
    if (output != ProgramOutput::Pipe) {
      // The terminal becomes the controlling terminal and the standard streams.
      if (login_tty(writing) != 0) _exit(126);
    } else {
      dup2(writing, STDOUT_FILENO);
      close(writing);
    }
    dup2(fileno(errors), output == ProgramOutput::ErrorTerminal ? STDOUT_FILENO : STDERR_FILENO);
    if (chdir(workingDirectory.c_str()) != 0) _exit(127);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(writing);
  if (child > 0) run.output = readAll(reading);
  close(reading);
  int status = 0;
  if (child > 0 && waitpid(child, &status, 0) == child) {
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  lseek(fileno(errors), 0, SEEK_SET);
  char buffer[4096];
  ssize_t got;
  while ((got = read(fileno(errors), buffer, sizeof buffer)) > 0) {
    run.errors.append(buffer, static_cast<std::size_t>(got));
  }
  std::fclose(errors);
  if (output == ProgramOutput::ErrorTerminal) std::swap(run.output, run.errors);
  return run;
}

} // namespace quorvex::testkit
