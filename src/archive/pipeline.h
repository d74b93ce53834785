#pragma once

// The run's work in its order. The reader (the main thread) walks the archives and the
// loose files and hands each piece of costly work, converting an image or writing an
// extracted entry, to a pool of workers; each worker converts in blocks of its own and
// writes its output under a temporary name. The main thread then commits the pieces in
// the order they were handed in: it puts each file in place under its final name and
// prints its lines, so that the console, the files and their order are those of a run on
// one thread. A byte budget, not a count, bounds the work in flight.

#include "console/console.h"
#include "console/report.h"
#include "files/block.h"
#include "files/whole_file.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

enum class JobKind : std::uint8_t { ConvertPms, ConvertVsp, Extract };

struct Job {
  JobKind kind = JobKind::Extract;
  std::string shownName;    // the name in its console lines
  std::string outputName;   // the file it writes (a converted image's ".BMP" name comes from it)
  std::string outputFolder; // where that file goes; empty for the current directory
  std::string failureName;  // what standard error names when it fails: "GAME.ALD: CG01.PMS"
  bool widen16 = true;
  Block data;                      // an archive entry's bytes, at the start of the block
  std::vector<std::uint8_t> loose; // or a loose file's bytes
  std::size_t size = 0;            // the bytes of the entry (or of the loose file)
  std::span<const std::uint8_t> bytes() const;
};

struct Pipeline;
struct PipelineEnd {
  void operator()(Pipeline* pipeline) const;
};
using PipelineHandle = std::unique_ptr<Pipeline, PipelineEnd>;

// The most workers a run takes.
inline constexpr unsigned mostWorkers = 64;

// A number of workers as QUORVEX_JOBS or --jobs give it: a count from 1 to mostWorkers,
// else nothing.
std::optional<unsigned> parseWorkerCount(std::string_view value);

// The workers of a run that names none: one a core it may run on, at most 16. One worker
// does every piece on the main thread as it comes.
unsigned defaultWorkers();

// A pipeline of `workers` threads (none for one worker) whose work in flight claims at
// most `budget` bytes, except for a single piece larger than that, which runs alone.
PipelineHandle startPipeline(unsigned workers, std::uint64_t budget = 48u << 20);

// Lines that come next in the run's order, after the work handed in before them, and the
// failures they tell.
void passText(Pipeline& pipeline, ConsoleText text);

// The failures told on standard error so far: the run's own and its pieces'.
unsigned long failuresOf(const Pipeline& pipeline);

// A block for the next entry's bytes, one that an earlier entry has given back if any.
Block takeDataBlock(Pipeline& pipeline);

// Hands in one piece of work; may first commit earlier pieces to stay within the budget.
void submitJob(Pipeline& pipeline, Job job);

// Commits every piece handed in; afterwards every file of the run so far is in place and
// every line printed.
void finishPipeline(Pipeline& pipeline);

} // namespace quorvex
