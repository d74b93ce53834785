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
#include <span>
#include <string>
#include <vector>

namespace quorvex {

enum class JobKind : std::uint8_t { ConvertPms, ConvertVsp, Extract };

struct Job {
  JobKind kind = JobKind::Extract;
  std::string shownName;         // the name in its console lines
  bool shownNameIsEntry = false; // an entry's stored name, not a name of the file system
  std::string outputName;        // the file it writes: for a conversion, the ".BMP" name
  // For an entry, `outputName` as the entry's stored bytes give it, which is what a pipe
  // shows after "->"; empty for a loose file.
  std::string storedOutputName;
  // The stored name has bytes that are no character and the file keeps them: standard
  // error says so after the job's lines, once the file is in place.
  bool nameKeptBytes = false;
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

// The workers of a run: QUORVEX_JOBS when it holds a count from 1 up, else one a core,
// at most 16. One worker does every piece on the main thread as it comes.
unsigned workersFromEnvironment();

// A pipeline of `workers` threads (none for one worker) whose work in flight claims at
// most `budget` bytes, except for a single piece larger than that, which runs alone.
PipelineHandle startPipeline(unsigned workers, std::uint64_t budget = 48u << 20);

// Lines that come next in the run's order, after the work handed in before them.
void passLines(Pipeline& pipeline, ConsoleLines lines);

// A block for the next entry's bytes, one that an earlier entry has given back if any.
Block takeDataBlock(Pipeline& pipeline);

// Hands in one piece of work; may first commit earlier pieces to stay within the budget.
void submitJob(Pipeline& pipeline, Job job);

// Commits every piece handed in; afterwards every file of the run so far is in place and
// every line printed.
void finishPipeline(Pipeline& pipeline);

} // namespace quorvex
