#include "support/run_program.h"

#include <windows.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <utility>

// The Windows way of running the program: CreateProcessA with a pipe for its standard
// output. The program's C runtime splits the command line again, so each word is quoted
// the way that runtime reads it back.
namespace quorvex::testkit {
namespace {

// One command-line word as the C runtime's argument splitter will give it back: inside
// quotes, backslashes are literal except before a quote, where they pair up.
std::string quotedWord(const std::string& word) {
  if (!word.empty() && word.find_first_of(" \t\n\v\"") == std::string::npos) {
    return word;
  }
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (const char byte : word) {
    if (byte == '\\') {
      ++backslashes;
      continue;
    }
    if (byte == '"') {
      quoted.append(backslashes * 2 + 1, '\\');
    } else {
      quoted.append(backslashes, '\\');
    }
    backslashes = 0;
    quoted += byte;
  }
  quoted.append(backslashes * 2, '\\');
  quoted += '"';
  return quoted;
}

// An inheritable handle on the NUL device, for the streams the test does not look at.
HANDLE openNul(DWORD access) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return CreateFileA("NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                     nullptr);
}

// A file for the child's standard error, read once it has ended, so that neither stream
// can fill its pipe while the test reads the other. It goes when the last handle closes.
HANDLE inheritableErrorFile() {
  char folder[MAX_PATH + 1];
  char name[MAX_PATH + 1];
  if (GetTempPathA(sizeof folder, folder) == 0 || GetTempFileNameA(folder, "qer", 0, name) == 0) {
    return openNul(GENERIC_WRITE);
  }
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return CreateFileA(name, GENERIC_READ | GENERIC_WRITE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                     CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

// The test's environment with the run's settings added, for as long as it lives.
struct EnvironmentAdded {
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
  explicit EnvironmentAdded(const std::vector<std::string>& entries) {
    for (const std::string& entry : entries) {
      const std::size_t equals = entry.find('=');
      const std::string name = entry.substr(0, equals);
      const char* old = std::getenv(name.c_str());
      saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      _putenv_s(name.c_str(), entry.substr(equals + 1).c_str());
    }
  }
  ~EnvironmentAdded() {
    for (const auto& [name, value] : saved)
      _putenv_s(name.c_str(), value ? value->c_str() : "");
  }
  EnvironmentAdded(const EnvironmentAdded&) = delete;
  EnvironmentAdded& operator=(const EnvironmentAdded&) = delete;
};

void closeIfOpen(HANDLE handle) {
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
    CloseHandle(handle);
  }
}

} // namespace

ProgramRun runProgram(const std::vector<std::string>& arguments,
                      const std::string& workingDirectory) {
  return runProgram(arguments, workingDirectory, RunOptions{});
}

// Only the pipe is offered here: the other outputs are POSIX descriptors.
ProgramRun runProgram(const std::vector<std::string>& arguments,
                      const std::string& workingDirectory, const RunOptions& options) {
  const EnvironmentAdded environment(options.environment);
  // A status that no run of the program gives, for a program that could not be run.
  ProgramRun run;
  run.status = std::numeric_limits<int>::min();
  std::string commandLine = quotedWord(QUORVEX_PROGRAM);
  for (const std::string& argument : arguments) {
    commandLine += ' ';
    commandLine += quotedWord(argument);
  }

  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE outputRead = nullptr;
  HANDLE outputWrite = nullptr;
  if (!CreatePipe(&outputRead, &outputWrite, &inherit, 0)) {
    run.output = "CreatePipe failed";
    return run;
  }
  // Only the writing end goes to the child; a reading end left in it would keep the pipe
  // open after the child has ended.
  SetHandleInformation(outputRead, HANDLE_FLAG_INHERIT, 0);
  const HANDLE input = openNul(GENERIC_READ);
  const HANDLE errors = inheritableErrorFile();

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = outputWrite;
  startup.hStdError = errors;
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessA(
      nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
      workingDirectory.empty() ? nullptr : workingDirectory.c_str(), &startup, &process);
  // The child holds its own copies now; with ours closed, the pipe ends when the child does.
  CloseHandle(outputWrite);
  closeIfOpen(input);
  if (!started) {
    closeIfOpen(errors);
    CloseHandle(outputRead);
    run.output = "CreateProcessA failed for: " + commandLine;
    return run;
  }
  CloseHandle(process.hThread);

  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(outputRead, chunk, sizeof chunk, &got, nullptr) && got > 0) {
    run.output.append(chunk, got);
  }
  CloseHandle(outputRead);

  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exitCode = 0;
  GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hProcess);
  // The child wrote through a handle of the same file object: its position is past the end.
  SetFilePointer(errors, 0, nullptr, FILE_BEGIN);
  while (ReadFile(errors, chunk, sizeof chunk, &got, nullptr) && got > 0) {
    run.errors.append(chunk, got);
  }
  closeIfOpen(errors);
  // The status as the program returned it: -1 comes back as 0xFFFFFFFF.
  run.status = static_cast<int>(exitCode);
  return run;
}

} // namespace quorvex::testkit

namespace quorvex::testkit {

std::string makeScratchDirectory() {
  char temporary[MAX_PATH + 1];
  const DWORD length = GetTempPathA(sizeof temporary, temporary);
  if (length == 0 || length > MAX_PATH) {
    return {};
  }
  // The process id and the system's tick count make a name that concurrent test
  // processes do not share; CreateDirectoryA refuses one that exists, so try a few.
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    char name[64];
    std::snprintf(name, sizeof name, "quorvex-test-%lu-%llu-%u", GetCurrentProcessId(),
                  static_cast<unsigned long long>(GetTickCount64()), attempt);
    const std::string directory = std::string(temporary, length) + name;
    if (CreateDirectoryA(directory.c_str(), nullptr)) {
      return directory;
    }
  }
  return {};
}

} // namespace quorvex::testkit
