// Brings the image core (codec slots and registry) up once for every TIFF test.
#include <gtest/gtest.h>

#include "imagecore/container/startup.h"

namespace {
class TiffCoreEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { pav::PxInitialize(); }
  void TearDown() override { pav::PxFinalize(); }
};
[[maybe_unused]] auto* const g_env = ::testing::AddGlobalTestEnvironment(new TiffCoreEnvironment);
}  // namespace
