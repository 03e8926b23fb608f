// Brings the image core up once for the JPEG and PNG tests of this program.
#include <gtest/gtest.h>

#include "imagecore/container/startup.h"

namespace {
class JpegPngCoreEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { pav::PxInitialize(); }
  void TearDown() override { pav::PxFinalize(); }
};
[[maybe_unused]] auto* const g_env = ::testing::AddGlobalTestEnvironment(new JpegPngCoreEnvironment);
}  // namespace
