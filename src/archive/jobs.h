#pragma once

// The work of the run, as jobs of the pool: each converts an image, or takes an entry as
// it stands, writes the file beside its final name, and on delivery puts it in place and
// renders its lines. The header of an image is read once, into the plan that both the
// job's claim and its conversion use.

#include "bitmap/bmp_image.h"
#include "console/console.h"
#include "files/block.h"
#include "pool/ordered_pool.h"

#include <cstdint>
#include <span>
#include <string>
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

// What the jobs of one pool share: the blocks each thread converts in, and the entry
// blocks given back for the next entry. Used on the submitting thread, but for the blocks
// of each thread, which only that thread (or a job running alone) touches.
struct JobShop {
  std::vector<ImageBlocks> blocks; // one for each of the pool's threadSlots
  std::vector<Block> freeData;
  unsigned long failures = 0; // told on standard error by the jobs delivered so far
};

// The job as the pool runs it: its run converts or writes beside, its delivery commits the
// file, writes its lines to the console, counts its failures and gives its entry block back
// to `shop`.
pool::Job poolJobOf(Job job, JobShop& shop);

// A job of the pool that writes lines to the console in their turn and counts the failures
// they tell.
pool::Job linesJobOf(ConsoleText text, JobShop& shop);

} // namespace quorvex
