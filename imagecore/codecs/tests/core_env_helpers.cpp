// Brings the image core (codec slots and registry) up once for every test of this program.
#include <gtest/gtest.h>

#include "imagecore/container/startup.h"

namespace {
class CoreEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { pav::PxInitialize(); }
  void TearDown() override { pav::PxFinalize(); }
};
[[maybe_unused]] auto* const g_env = ::testing::AddGlobalTestEnvironment(new CoreEnvironment);
}  // namespace
