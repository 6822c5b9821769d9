// Runs a fuzz target over every file of the given folders: the corpora replayed as tests.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// Stops at the first input whose target throws a std::exception, leaving later files unrun. The
// iterator does not descend, so files in subfolders are skipped.
int main(int argc, char** argv) {
  size_t files = 0;
  for (int i = 1; i < argc; ++i) {
    for (const auto& entry : std::filesystem::directory_iterator(argv[i])) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      // The extra parentheses keep this from being parsed as a function declaration.
      const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
      try {
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
      } catch (const std::exception& e) {
        std::cout << entry.path() << ": " << e.what() << "\n0 passed, 1 failed\n";
        return 1;
      }
      ++files;
    }
  }
  std::cout << files << " passed, 0 failed\n";
  // A run that found no files fails too, so empty corpora do not look like success.
  return files > 0 ? 0 : 1;
}
