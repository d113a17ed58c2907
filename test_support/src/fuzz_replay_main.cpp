// Runs a fuzz entry point without libFuzzer: every file of the given folders (or the files given), then
// bounded variations of each (cut short, single bytes changed), so that a CI run of the ordinary build
// exercises the target. The variations are the same on every run.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

constexpr int kFlipsPerFile = 48;
constexpr int kCutsPerFile = 12;

void run(const std::vector<std::uint8_t>& bytes) {
  // A copy of its own, so that a read past the end is past the end of an allocation.
  const std::vector<std::uint8_t> input(bytes);
  LLVMFuzzerTestOneInput(input.empty() ? nullptr : input.data(), input.size());
}

void replay(const std::vector<std::uint8_t>& bytes) {
  run(bytes);
  if (bytes.empty()) return;
  for (int i = 1; i <= kCutsPerFile; ++i) {
    run(std::vector<std::uint8_t>(
        bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() * i / (kCutsPerFile + 1))));
  }
  std::uint32_t state = 2463534242u ^ static_cast<std::uint32_t>(bytes.size());
  for (int i = 0; i < kFlipsPerFile; ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    std::vector<std::uint8_t> changed(bytes);
    changed[state % changed.size()] ^= static_cast<std::uint8_t>(1u << (state >> 29));
    run(changed);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  std::vector<std::filesystem::path> files;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path path(argv[i]);
    if (std::filesystem::is_directory(path)) {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
      }
    } else {
      files.push_back(path);
    }
  }
  if (files.empty()) {
    std::fprintf(stderr, "no corpus files\n");
    return 1;
  }
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    replay(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  }
  std::printf("%zu corpus files replayed\n", files.size());
  return 0;
}
