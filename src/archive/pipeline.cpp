#include "archive/pipeline.h"

#include "bitmap/bmp_image.h"
#include "console/console.h"
#include "console/texts.h"
#include "files/file_layer.h"
#include "formats/pms.h"
#include "formats/vsp.h"

#if defined(__linux__)
#include <sched.h>
#endif

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace quorvex {
namespace {

// What a worker made of a job, for the main thread to commit.
struct JobResult {
  ConversionReport report;
  std::string bmpName;
  PreparedFile file;
};

// One piece of the run's order: a job, or lines alone.
struct Item {
  Job job;
  JobResult result;
  ConsoleText text;
  bool isJob = false;
  bool done = false; // set by the worker, under the pipeline's mutex
  std::uint64_t claim = 0;
};

// Each job in flight may hold a temporary file, which a SIGKILL would leave behind: at most
// two a worker are in flight, one being written and one waiting for its turn. The file layer
// keeps room for a fixed number of them, so that an interruption can remove every one.
static_assert(2 * mostWorkers < largestTemporariesInFlight);

// Entry blocks larger than this are not kept for the next entry.
constexpr std::size_t keptDataBlock = 4u << 20;

// The bytes a job holds while in flight: its data, and the blocks its conversion takes.
std::uint64_t claimOf(const Job& job) {
  const std::span<const std::uint8_t> bytes = job.bytes();
  std::uint64_t blocks = 0;
  if (job.kind == JobKind::ConvertPms) blocks = pmsBlockBytes(bytes, job.widen16);
  if (job.kind == JobKind::ConvertVsp) blocks = vspBlockBytes(bytes);
  return 4096 + job.size + blocks;
}

JobResult runJob(const Job& job, ImageBlocks& blocks) {
  JobResult result;
  const std::span<const std::uint8_t> bytes = job.bytes();
  if (job.kind == JobKind::Extract) {
    result.file = prepareFile(pathInFolder(job.outputFolder, job.outputName), bytes);
    return result;
  }
  const Conversion conversion = job.kind == JobKind::ConvertPms
                                    ? convertPms(bytes, job.widen16, blocks)
                                    : convertVsp(bytes, blocks);
  result.report = conversion.report;
  if (conversion.image) {
    result.bmpName = bmpNameOf(job.outputName);
    result.file =
        prepareFile(pathInFolder(job.outputFolder, result.bmpName), bmpFileOf(*conversion.image));
  }
  trimBlock(blocks.work, keptImageBlock);
  trimBlock(blocks.bmp, keptImageBlock);
  return result;
}

const char* stepText(FileStep step) {
  switch (step) {
  case FileStep::None:
  case FileStep::Create: return texts::errorCannotCreate;
  case FileStep::Write: return texts::errorCannotWrite;
  case FileStep::Replace: return texts::errorCannotReplace;
  }
  return texts::errorCannotCreate;
}

void appendFileFailure(ConsoleText& text, const PreparedFile& file) {
  appendFailure(text, {file.finalName, stepText(file.failedStep), file.failureReason});
}

// Puts the job's file in place and renders its lines; on the main thread, in order.
void commitJob(const Job& job, JobResult& result, ConsoleText& text) {
  countProgress(job.size);
  if (job.kind == JobKind::Extract) {
    appendFormatted(text.lines, texts::extractingEntry, job.shownName.c_str());
    const bool saved = commitFile(result.file);
    appendLine(text.lines, saved ? texts::extracted : texts::createFailed);
    if (!saved) appendFileFailure(text, result.file);
    return;
  }
  const bool converted = result.report.refusal == Refusal::None;
  const bool saved = converted && commitFile(result.file);
  appendConversion(text.lines, job.shownName.c_str(), result.report, result.bmpName.c_str(), saved);
  if (!converted) {
    appendFailure(text, {job.failureName, refusalReason(result.report.refusal)});
  } else if (!saved) {
    appendFileFailure(text, result.file);
  }
}

// The cores this process may run on: under `taskset -c 0,1` two, however many the machine
// has, since more workers than cores only cost memory and switching.
unsigned usableCores() {
#if defined(__linux__)
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    return static_cast<unsigned>(CPU_COUNT(&allowed));
  }
#endif
  return std::thread::hardware_concurrency();
}

} // namespace

std::span<const std::uint8_t> Job::bytes() const {
  if (!loose.empty()) return std::span<const std::uint8_t>(loose).first(size);
  if (!data.bytes) return {};
  return std::span<const std::uint8_t>(data.bytes.get(), size);
}

struct Pipeline {
  unsigned workers = 1;
  std::uint64_t budget = 0;
  ImageBlocks ownBlocks; // the main thread's, with one worker

  // The main thread's alone.
  std::deque<std::unique_ptr<Item>> order;
  unsigned long failures = 0;
  std::uint64_t inFlight = 0;
  std::size_t jobsInFlight = 0;
  std::vector<Block> freeData;

  // Shared with the workers, under the mutex.
  std::mutex mutex;
  std::condition_variable workReady;
  std::condition_variable itemDone;
  std::deque<Item*> work;
  bool stopping = false;

  std::vector<std::thread> threads;
};

namespace {

void workerLoop(Pipeline& pipeline) {
  ImageBlocks blocks;
  for (;;) {
    Item* item = nullptr;
    {
      std::unique_lock<std::mutex> lock(pipeline.mutex);
      pipeline.workReady.wait(lock, [&] { return pipeline.stopping || !pipeline.work.empty(); });
      if (pipeline.work.empty()) return;
      item = pipeline.work.front();
      pipeline.work.pop_front();
    }
    JobResult result = runJob(item->job, blocks);
    {
      const std::lock_guard<std::mutex> lock(pipeline.mutex);
      item->result = std::move(result);
      item->done = true;
    }
    pipeline.itemDone.notify_all();
  }
}

void writeText(Pipeline& pipeline, const ConsoleText& text) {
  writeConsoleText(text);
  pipeline.failures += text.failures;
}

void giveBackData(Pipeline& pipeline, Job& job) {
  if (!job.data.bytes || job.data.capacity > keptDataBlock) return;
  pipeline.freeData.push_back(std::move(job.data));
}

// Commits the first piece of the order, waiting for its worker when `wait` is set; false
// when there is nothing to commit.
bool commitFront(Pipeline& pipeline, bool wait) {
  if (pipeline.order.empty()) return false;
  Item& item = *pipeline.order.front();
  {
    std::unique_lock<std::mutex> lock(pipeline.mutex);
    if (!wait && !item.done) return false;
    pipeline.itemDone.wait(lock, [&] { return item.done; });
  }
  if (item.isJob) commitJob(item.job, item.result, item.text);
  writeText(pipeline, item.text);
  pipeline.inFlight -= item.claim;
  if (item.isJob) --pipeline.jobsInFlight;
  giveBackData(pipeline, item.job);
  pipeline.order.pop_front();
  return true;
}

} // namespace

void PipelineEnd::operator()(Pipeline* pipeline) const {
  if (pipeline == nullptr) return;
  finishPipeline(*pipeline);
  {
    const std::lock_guard<std::mutex> lock(pipeline->mutex);
    pipeline->stopping = true;
  }
  pipeline->workReady.notify_all();
  for (std::thread& thread : pipeline->threads)
    thread.join();
  delete pipeline;
}

std::optional<unsigned> parseWorkerCount(std::string_view value) {
  // Digits alone: no sign, no space, no "0x", and not so many that they overflow.
  if (value.empty() || value.size() > 3) return std::nullopt;
  unsigned count = 0;
  for (const char digit : value) {
    if (digit < '0' || digit > '9') return std::nullopt;
    count = count * 10 + static_cast<unsigned>(digit - '0');
  }
  if (count < 1 || count > mostWorkers) return std::nullopt;
  return count;
}

unsigned defaultWorkers() { return std::clamp(usableCores(), 1u, 16u); }

PipelineHandle startPipeline(unsigned workers, std::uint64_t budget) {
  PipelineHandle pipeline(new Pipeline);
  pipeline->workers = std::clamp(workers, 1u, mostWorkers);
  pipeline->budget = budget;
  if (pipeline->workers > 1) {
    // Where the system gives fewer threads than asked, the run goes on with those it gave,
    // or on the main thread alone.
    try {
      for (unsigned i = 0; i < pipeline->workers; ++i)
        pipeline->threads.emplace_back(workerLoop, std::ref(*pipeline));
    } catch (const std::system_error&) {
    }
    pipeline->workers = std::max(static_cast<unsigned>(pipeline->threads.size()), 1u);
  }
  return pipeline;
}

void passText(Pipeline& pipeline, ConsoleText text) {
  if (text.lines.empty() && text.errors.empty()) return;
  if (pipeline.order.empty()) {
    writeText(pipeline, text);
    return;
  }
  auto item = std::make_unique<Item>();
  item->text = std::move(text);
  item->done = true;
  pipeline.order.push_back(std::move(item));
}

unsigned long failuresOf(const Pipeline& pipeline) { return pipeline.failures; }

Block takeDataBlock(Pipeline& pipeline) {
  if (pipeline.freeData.empty()) return {};
  Block block = std::move(pipeline.freeData.back());
  pipeline.freeData.pop_back();
  return block;
}

void submitJob(Pipeline& pipeline, Job job) {
  if (pipeline.workers == 1) {
    // The path of a run on one thread: each piece done and committed as it comes.
    JobResult result = runJob(job, pipeline.ownBlocks);
    ConsoleText text;
    commitJob(job, result, text);
    writeText(pipeline, text);
    giveBackData(pipeline, job);
    return;
  }
  auto item = std::make_unique<Item>();
  item->claim = claimOf(job);
  item->isJob = true;
  item->job = std::move(job);
  while (!pipeline.order.empty() && (pipeline.inFlight + item->claim > pipeline.budget ||
                                     pipeline.jobsInFlight >= 2 * pipeline.workers)) {
    commitFront(pipeline, true);
  }
  pipeline.inFlight += item->claim;
  ++pipeline.jobsInFlight;
  Item* handedIn = item.get();
  pipeline.order.push_back(std::move(item));
  {
    const std::lock_guard<std::mutex> lock(pipeline.mutex);
    pipeline.work.push_back(handedIn);
  }
  pipeline.workReady.notify_one();
  while (commitFront(pipeline, false)) {
  }
}

void finishPipeline(Pipeline& pipeline) {
  while (commitFront(pipeline, true)) {
  }
}

} // namespace quorvex
