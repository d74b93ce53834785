#pragma once

// The run's work in its order. The reader (the main thread) walks the archives and the
// loose files and hands each piece of costly work, reading a loose image, converting an
// image or writing an extracted entry, to the ordered pool as a job (archive/jobs.h); a
// worker converts in blocks that earlier jobs gave back and writes its output under a
// temporary name, and the main thread takes the jobs back in the order they were handed
// in: it puts each file in place under its final name and prints its lines, so that the
// console, the files and their order are those of a run on one thread. A byte budget, not
// a count, bounds the work in flight.

#include "archive/jobs.h"
#include "console/console.h"
#include "files/block.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quorvex {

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

// A pipeline of up to `workers` threads (none for one worker), started as work comes,
// whose work in flight claims at most `budget` bytes, except for a single piece larger
// than that, which runs alone.
PipelineHandle startPipeline(unsigned workers, std::uint64_t budget = 8u << 20);

// Lines that come next in the run's order, after the work handed in before them, and the
// failures they tell.
void passText(Pipeline& pipeline, ConsoleText text);

// The same for lines that depend on how the work before them came out: `make` gives them
// at their turn, once that work is delivered.
void passLaterText(Pipeline& pipeline, std::function<ConsoleText()> make);

// The failures told on standard error so far: the run's own and its pieces'.
unsigned long failuresOf(const Pipeline& pipeline);

// A block for the next entry's bytes, one that an earlier entry has given back if any.
Block takeDataBlock(Pipeline& pipeline);

// What the blocks of an image entry of `size` bytes take by its first bytes, as the jobs
// guess it (archive/jobs.h).
std::uint64_t blockBytesGuessOf(const Pipeline& pipeline, JobKind kind,
                                std::span<const std::uint8_t> head, std::size_t size, bool widen16);

// Hands in one piece of work; may first commit earlier pieces to stay within the budget.
void submitJob(Pipeline& pipeline, Job job);

// Commits every piece handed in; afterwards every file of the run so far is in place and
// every line printed.
void finishPipeline(Pipeline& pipeline);

// Waits until no work handed in and not yet delivered creates or replaces a file that
// opening `path` (an archive, a loose file, a folder to make) or a file search for it as a
// pattern may reach (searchMustWait), delivering the work before it in order; the work
// after it goes on. The open or the search then sees what a run on one thread sees.
void awaitWritersOf(Pipeline& pipeline, const std::string& path);

// An archive's bytes stay open while its entries' jobs are in flight, so that the next
// archive can be walked meanwhile; at most one such earlier archive is open, where the
// descriptors allow one. Call before opening an archive: it waits until the archive
// before the last one is done with.
void makeRoomForArchive(Pipeline& pipeline);
// Counts the archive just opened among those open, until its bytes are released.
void holdArchive(Pipeline& pipeline, const ArchiveBytes& archive);

// Whether a file search for `pattern` might find a file that work handed in and not yet
// delivered creates or replaces (its output, or that output's temporary file): what the
// search finds would then depend on how far the work has got, so it must wait for it.
bool searchMustWait(const Pipeline& pipeline, const std::string& pattern);

} // namespace quorvex
