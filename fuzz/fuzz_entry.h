#pragma once
// One fuzz target per parser family. Each target file defines its entry with PAV_FUZZ_TARGET:
// in the libFuzzer build (PAV_FUZZ=ON) that is LLVMFuzzerTestOneInput of its own program; in
// every other build the entries register under their names in the replay program, which runs
// the committed crashers of fuzz/regressions/<target>/ as a normal test.
#include <cstddef>
#include <cstdint>

namespace pav::fuzz {

using Entry = int (*)(const std::uint8_t* Data, std::size_t Size);
struct Registration {
  Registration(const char* Name, Entry Fn);
};

// Starts the image core once (formats, settings); LoadAs calls it itself.
void Start();

// The image hub on the bytes as one format: load the first page, write it as PNG to memory,
// then read the parameters alone.
void LoadAs(const std::uint8_t* Data, std::size_t Size, int Format);

}  // namespace pav::fuzz

#ifdef PAV_FUZZ_LIBFUZZER
#define PAV_FUZZ_TARGET(name) extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
#else
#define PAV_FUZZ_TARGET(name)                                                  \
  static int pav_fuzz_##name(const std::uint8_t* Data, std::size_t Size);      \
  static const pav::fuzz::Registration pav_fuzz_reg_##name(#name, pav_fuzz_##name); \
  static int pav_fuzz_##name(const std::uint8_t* Data, std::size_t Size)
#endif
