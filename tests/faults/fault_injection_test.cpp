// Every file operation of a run fails in turn. Each scenario runs once without faults, then
// once for every N with the N-th operation of the file layer failing (through the shim
// in fault_shim.cpp), for every kind of failure, until a run has fewer than N operations.
// After each run: every file under a final name holds its old bytes or its whole new ones,
// no temporary file is left, the console shows a failure where a file is not new and
// otherwise the lines of the run without faults, and the run went on after the failure.
// An interruption by a signal at the N-th operation must end the program by that signal
// with the same guarantees for the files.

#ifndef _WIN32

#include "support/ald_writer.h"
#include "support/pms_encoder.h"
#include "support/run_program.h"
#include "support/sample_archive.h"
#include "support/test_images.h"
#include "support/vsp_encoder.h"
#include "text/texts.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#ifndef QUORVEX_FAULT_SHIM
#error "QUORVEX_FAULT_SHIM must name the fault-injection library"
#endif
#ifndef QUORVEX_PROGRAM
#error "QUORVEX_PROGRAM must name the program under test"
#endif

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Files = std::map<std::string, Bytes>;

struct Scenario {
  std::string name;
  Files before;                   // the folder's files before the run
  std::vector<std::string> words; // the program's words
  // Runs whose outputs are whole versions too: where two entries give one output name, a
  // failure of the second leaves the first one's file.
  std::vector<Scenario> earlier;
};

struct Outcome {
  int rawStatus = 0; // as waitpid gives it
  std::string output;
  std::string errors; // standard error
  Files after;
  std::string faultHit; // the operation that failed; empty when the run had fewer
};

Files filesIn(const std::string& directory) {
  Files files;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
    files[entry.path().filename().string()] =
        entry.is_regular_file() ? testkit::readFile(entry.path().string()) : Bytes{};
  }
  return files;
}

// Runs the program in a fresh folder holding the scenario's files, with the fault given
// by `kind` at operation `at` (no fault when `kind` is empty).
Outcome runScenario(const Scenario& scenario, const std::string& kind, long at) {
  const std::string directory = testkit::makeScratchDirectory();
  for (const auto& [name, bytes] : scenario.before)
    testkit::writeFile(directory + "/" + name, bytes);
  const std::string report = directory + ".fault";
  const std::string errors = directory + ".errors";
  std::vector<std::string> words{QUORVEX_PROGRAM};
  words.insert(words.end(), scenario.words.begin(), scenario.words.end());
  std::vector<char*> argv;
  for (std::string& word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);

  Outcome outcome;
  int ends[2];
  if (pipe(ends) != 0) return outcome;
  const pid_t child = fork();
  if (child == 0) {
    dup2(ends[1], STDOUT_FILENO);
    close(ends[0]);
    close(ends[1]);
    const int errorFile = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (errorFile < 0) _exit(126);
    dup2(errorFile, STDERR_FILENO);
    close(errorFile);
    if (chdir(directory.c_str()) != 0) _exit(127);
    // One worker thread, so that the operations come in the same order in every run.
    setenv("QUORVEX_JOBS", "1", 1);
    if (!kind.empty()) {
      setenv("LD_PRELOAD", QUORVEX_FAULT_SHIM, 1);
      setenv("QUORVEX_FAULT_KIND", kind.c_str(), 1);
      setenv("QUORVEX_FAULT_AT", std::to_string(at).c_str(), 1);
      setenv("QUORVEX_FAULT_REPORT", report.c_str(), 1);
      // A sanitized program wants its own runtime first; the shim goes on top of it.
      setenv("ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0", 1);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(ends[1]);
  char buffer[4096];
  ssize_t got;
  while ((got = read(ends[0], buffer, sizeof buffer)) > 0)
    outcome.output.append(buffer, static_cast<std::size_t>(got));
  close(ends[0]);
  waitpid(child, &outcome.rawStatus, 0);
  outcome.after = filesIn(directory);
  if (fs::exists(errors)) {
    const Bytes told = testkit::readFile(errors);
    outcome.errors.assign(told.begin(), told.end());
    fs::remove(errors);
  }
  if (fs::exists(report)) {
    const Bytes hit = testkit::readFile(report);
    outcome.faultHit.assign(hit.begin(), hit.end());
    fs::remove(report);
  }
  fs::remove_all(directory);
  return outcome;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);)
    lines.push_back(line);
  return lines;
}

bool isFailureLine(const std::string& line) {
  const std::string broken = std::string(texts::dataBroken).substr(2);                // after "%s"
  const std::string notOpened(texts::cannotOpen, std::strlen(texts::cannotOpen) - 3); // "%s\n"
  return line.find(texts::createFailed) != std::string::npos ||
         line.find(broken.substr(0, broken.size() - 1)) != std::string::npos ||
         line.rfind(notOpened, 0) == 0;
}

// A line with its numbers blanked: a failed entry is not counted in the closing totals.
std::string withoutNumbers(std::string line) {
  for (char& c : line)
    if (c >= '0' && c <= '9') c = '#';
  return line;
}

bool isTemporaryName(const std::string& name) { return name.rfind(".quorvex-", 0) == 0; }

struct Tally {
  long tried = 0;
  long survived = 0;
};

// Checks one faulty run against the run without faults; false with a message when a
// guarantee is broken.
testing::AssertionResult checkRun(const Scenario& scenario, const Outcome& clean,
                                  const std::vector<Outcome>& earlier, const Outcome& faulty,
                                  const std::string& kind) {
  const auto holds = [](const Files& files, const std::string& name, const Bytes& bytes) {
    const auto found = files.find(name);
    return found != files.end() && found->second == bytes;
  };
  for (const auto& [name, bytes] : faulty.after) {
    if (isTemporaryName(name)) return testing::AssertionFailure() << "left behind: " << name;
    bool whole = holds(scenario.before, name, bytes) || holds(clean.after, name, bytes);
    for (const Outcome& version : earlier)
      whole = whole || holds(version.after, name, bytes);
    if (!whole) return testing::AssertionFailure() << name << " is neither old nor new";
  }
  for (const auto& [name, bytes] : scenario.before) {
    if (!faulty.after.count(name)) return testing::AssertionFailure() << name << " was lost";
  }

  const bool bySignal = kind.rfind("sig", 0) == 0;
  if (bySignal) {
    const int expected = kind == "sigint" ? SIGINT : kind == "sigterm" ? SIGTERM : SIGHUP;
    if (!WIFSIGNALED(faulty.rawStatus) || WTERMSIG(faulty.rawStatus) != expected)
      return testing::AssertionFailure() << "not ended by the signal: " << faulty.rawStatus;
    return testing::AssertionSuccess();
  }
  // A run that shows a failure ends with status 2 and tells it on standard error; one that
  // shows none ends as the clean run did.
  const bool failureTold = faulty.output != clean.output;
  const int expectedStatus = failureTold ? 2 : WEXITSTATUS(clean.rawStatus);
  if (!WIFEXITED(faulty.rawStatus) || WEXITSTATUS(faulty.rawStatus) != expectedStatus)
    return testing::AssertionFailure() << "status " << faulty.rawStatus;
  if (failureTold && faulty.errors.rfind("quorvex: ", 0) != 0)
    return testing::AssertionFailure() << "no reason on standard error: " << faulty.errors;

  // A retried operation must leave no trace at all; a close that reports an interruption
  // may have lost bytes, so it fails its file like any other error.
  const bool retried = (kind == "eintr" || kind == "short") && faulty.faultHit != "close";
  if (retried) {
    if (faulty.output != clean.output) return testing::AssertionFailure() << "console differs";
    if (faulty.after != clean.after) return testing::AssertionFailure() << "files differ";
    return testing::AssertionSuccess();
  }

  // The lines before and after the failure are those of the clean run; in between, only
  // failure texts and clean lines in their order.
  const std::vector<std::string> want = linesOf(clean.output);
  const std::vector<std::string> got = linesOf(faulty.output);
  std::size_t prefix = 0;
  while (prefix < want.size() && prefix < got.size() && want[prefix] == got[prefix])
    ++prefix;
  std::size_t suffix = 0;
  while (suffix < want.size() - prefix && suffix < got.size() - prefix &&
         want[want.size() - 1 - suffix] == got[got.size() - 1 - suffix])
    ++suffix;
  const std::vector<std::string> wantMiddle(want.begin() + static_cast<long>(prefix),
                                            want.end() - static_cast<long>(suffix));
  const std::vector<std::string> gotMiddle(got.begin() + static_cast<long>(prefix),
                                           got.end() - static_cast<long>(suffix));
  std::size_t next = 0;
  bool failureShown = false;
  for (const std::string& line : gotMiddle) {
    if (isFailureLine(line)) {
      failureShown = true;
      continue;
    }
    while (next < wantMiddle.size() && withoutNumbers(wantMiddle[next]) != withoutNumbers(line))
      ++next;
    if (next == wantMiddle.size())
      return testing::AssertionFailure() << "unexpected line: " << line;
    ++next;
  }
  // Every output that did not become new is reported in its entry's place: among the
  // differing lines, or on the line just before them (the name, then the failure).
  std::vector<std::string> place = wantMiddle;
  if (prefix > 0) place.push_back(want[prefix - 1]);
  for (const auto& [name, bytes] : clean.after) {
    const auto now = faulty.after.find(name);
    if (now != faulty.after.end() && now->second == bytes) continue;
    if (!failureShown) return testing::AssertionFailure() << name << " not new, no failure shown";
    bool inMiddle = false;
    for (const std::string& line : place)
      inMiddle = inMiddle || line.find(name.substr(0, name.find('.'))) != std::string::npos;
    if (!inMiddle)
      return testing::AssertionFailure() << name << " failed outside the failure's place";
  }
  return testing::AssertionSuccess();
}

Tally runEveryFault(const Scenario& scenario) {
  Tally tally;
  const Outcome clean = runScenario(scenario, "", 0);
  std::vector<Outcome> earlier;
  for (const Scenario& version : scenario.earlier)
    earlier.push_back(runScenario(version, "", 0));
  EXPECT_TRUE(WIFEXITED(clean.rawStatus)) << scenario.name;
  for (const char* kind : {"eio", "enospc", "eintr", "short", "sigint", "sigterm", "sighup"}) {
    for (long at = 1;; ++at) {
      const Outcome faulty = runScenario(scenario, kind, at);
      if (faulty.faultHit.empty()) {
        // Fewer operations than N: the run was clean, and must be the clean run.
        EXPECT_EQ(faulty.output, clean.output) << scenario.name << " " << kind;
        EXPECT_EQ(faulty.after, clean.after) << scenario.name << " " << kind;
        break;
      }
      ++tally.tried;
      const testing::AssertionResult result = checkRun(scenario, clean, earlier, faulty, kind);
      EXPECT_TRUE(result) << scenario.name << ": " << kind << " at operation " << at << " ("
                          << faulty.faultHit << ")\n--- without faults:\n"
                          << clean.output << "--- with the fault:\n"
                          << faulty.output;
      if (result) ++tally.survived;
      if (!result) return tally; // one report per scenario is enough to go on
    }
  }
  return tally;
}

Bytes pms8(int width, int height, std::uint32_t seed) {
  const testkit::SamplePictures pictures = testkit::samplePictures();
  return testkit::makePmsFile(testkit::structuredImage8(width, height, seed), width, height,
                              pictures.palette);
}

std::vector<Scenario> scenarios() {
  const Bytes sample = testkit::sampleArchive();
  const testkit::SamplePictures pictures = testkit::samplePictures();
  const Bytes loosePms = pms8(17, 9, 3);
  const Bytes looseVsp =
      testkit::makeVsp256File(testkit::structuredImage8(12, 7, 5), 12, 7, pictures.palette);
  // Two entries that give the same output name, and an entry named like its archive.
  const Bytes sameNames =
      testkit::makeAld({{"A.PMS", pms8(5, 4, 1)}, {"sub\\A.PMS", pms8(6, 3, 2)}, {"B.PMS", {}}});
  const Bytes firstOfSameNames = testkit::makeAld({{"A.PMS", pms8(5, 4, 1)}, {"B.PMS", {}}});
  const Bytes selfNamed = testkit::makeAld(
      {{"ONE.PMS", pms8(4, 4, 7)}, {"SELF.ALD", {1, 2, 3}}, {"TWO.PMS", pms8(3, 5, 8)}});
  const Bytes oldBmp(300, 0x55);
  return {
      {"sample converted",
       {{"SAMPLE.ALD", sample}, {"NEXT.PMS", loosePms}},
       {"SAMPLE.ALD", "NEXT.PMS"},
       {}},
      {"sample listed",
       {{"SAMPLE.ALD", sample}, {"NEXT.PMS", loosePms}},
       {"/L", "SAMPLE.ALD", "/B", "NEXT.PMS"},
       {}},
      {"sample extracted",
       {{"SAMPLE.ALD", sample}, {"NEXT.PMS", loosePms}},
       {"/E", "/A", "SAMPLE.ALD", "/B", "NEXT.PMS"},
       {}},
      {"loose images", {{"ONE.PMS", loosePms}, {"TWO.VSP", looseVsp}}, {"ONE.PMS", "TWO.VSP"}, {}},
      {"same-name entries",
       {{"SAME.ALD", sameNames}},
       {"SAME.ALD", "/E", "/A", "SAME.ALD"},
       {{"first of them",
         {{"SAME.ALD", firstOfSameNames}},
         {"SAME.ALD", "/E", "/A", "SAME.ALD"},
         {}}}},
      {"existing outputs replaced",
       {{"SAMPLE.ALD", sample},
        {"CG01.BMP", oldBmp},
        {"CG03.BMP", Bytes(70, 0x33)},
        {"README.TXT", Bytes{'o', 'l', 'd'}},
        {"SELF.ALD", selfNamed}},
       {"SAMPLE.ALD", "/E", "/A", "SAMPLE.ALD", "SELF.ALD"},
       {}},
  };
}

// One test per scenario, so that the scenarios run side by side.
class FaultInjection : public testing::TestWithParam<std::size_t> {};

TEST_P(FaultInjection, EveryFileOperationFailsInTurnAndNothingIsLost) {
  if (!fs::exists(QUORVEX_FAULT_SHIM)) GTEST_SKIP() << "no fault library at " << QUORVEX_FAULT_SHIM;
  const Scenario scenario = scenarios()[GetParam()];
  const Tally tally = runEveryFault(scenario);
  std::printf("[ fault points ] %s: %ld tried, %ld survived\n", scenario.name.c_str(), tally.tried,
              tally.survived);
  EXPECT_GT(tally.tried, 0);
  EXPECT_EQ(tally.survived, tally.tried);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, FaultInjection,
                         testing::Range<std::size_t>(0, scenarios().size()),
                         [](const testing::TestParamInfo<std::size_t>& scenarioInfo) {
                           std::string name = scenarios()[scenarioInfo.param].name;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

} // namespace
} // namespace quorvex

#endif
