// Runs a harness once over each file given, and over every file below each directory
// given, without libFuzzer: how the corpus is replayed as a test in the sanitizer build.
// A run that finds no input at all fails, so that a misplaced corpus cannot pass.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

std::vector<std::filesystem::path> inputsUnder(const std::filesystem::path& root) {
  std::vector<std::filesystem::path> inputs;
  std::error_code error;
  if (std::filesystem::is_directory(root, error)) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root, error)) {
      if (entry.is_regular_file()) inputs.push_back(entry.path());
    }
  } else if (std::filesystem::is_regular_file(root, error)) {
    inputs.push_back(root);
  }
  std::sort(inputs.begin(), inputs.end());
  return inputs;
}

} // namespace

int main(int argc, char** argv) {
  // Every input is read before the harness starts, since a harness may change directory.
  struct Input {
    std::string path;
    std::vector<char> bytes;
  };
  std::vector<Input> inputs;
  for (int i = 1; i < argc; ++i) {
    for (const std::filesystem::path& input : inputsUnder(argv[i])) {
      std::ifstream file(input, std::ios::binary);
      inputs.push_back({input.string(), std::vector<char>(std::istreambuf_iterator<char>(file),
                                                          std::istreambuf_iterator<char>())});
    }
  }
  if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);
  for (const Input& input : inputs) {
    // Named before it runs, so that a crash report says which file it was.
    std::fprintf(stderr, "%s\n", input.path.c_str());
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.bytes.data()),
                           input.bytes.size());
  }
  std::fprintf(stderr, "%zu inputs run\n", inputs.size());
  return inputs.empty() ? 1 : 0;
}
