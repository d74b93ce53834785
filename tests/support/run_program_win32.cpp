#include "support/run_program.h"

#include <windows.h>

#include <cstddef>
#include <cstdio>
#include <limits>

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

// The test's own error stream for the child, so that a crash report is not lost.
HANDLE inheritableErrorStream() {
  HANDLE duplicate = INVALID_HANDLE_VALUE;
  const HANDLE own = GetStdHandle(STD_ERROR_HANDLE);
  if (own == nullptr || own == INVALID_HANDLE_VALUE ||
      !DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &duplicate, 0, TRUE,
                       DUPLICATE_SAME_ACCESS)) {
    return openNul(GENERIC_WRITE);
  }
  return duplicate;
}

void closeIfOpen(HANDLE handle) {
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
    CloseHandle(handle);
  }
}

} // namespace

ProgramRun runProgram(const std::vector<std::string>& arguments,
                      const std::string& workingDirectory) {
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
  const HANDLE errors = inheritableErrorStream();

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
  closeIfOpen(errors);
  if (!started) {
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

namespace quorvex::testkit {

bool fileNamesAreShiftJis() { return GetACP() == 932; }

} // namespace quorvex::testkit
