#pragma once

// The work of the run, as jobs of the pool: each converts an image, or takes an entry as
// it stands, writes the file beside its final name, and on delivery puts it in place and
// renders its lines. The header of an image is read once, into the plan that both the
// job's claim and its conversion use.

#include "bitmap/bmp_image.h"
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
  std::string shownName;  // the name in its console lines
  std::string outputName; // the file it writes (a converted image's ".BMP" name comes from it)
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
};

// The job as the pool runs it: its run converts or writes beside, its delivery commits the
// file, writes its lines to the console and gives its entry block back to `shop`.
pool::Job poolJobOf(Job job, JobShop& shop);

// A job of the pool that writes lines to the console in their turn.
pool::Job linesJobOf(std::string lines);

} // namespace quorvex
