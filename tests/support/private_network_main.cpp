// The main of the test executables whose cases must not see the host's network: every case is
// its own process (one ctest entry each), and each enters a network namespace of its own before
// anything else runs. Where the system allows none, every case is skipped with the reason.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "support/private_network.h"

namespace {

class SkipWithoutPrivateNetwork : public ::testing::Environment {
 public:
  explicit SkipWithoutPrivateNetwork(std::string reason) : reason_(std::move(reason)) {}
  void SetUp() override {
    GTEST_SKIP() << "no private network namespace for this test (" << reason_
                 << "); it would see whatever listens on this machine's 127.0.0.1, so it does not "
                    "run";
  }

 private:
  std::string reason_;
};

}  // namespace

int main(int argc, char** argv) {
  const std::optional<std::string> refused = vordan::testing::enter_private_network();
  ::testing::InitGoogleTest(&argc, argv);
  if (refused) ::testing::AddGlobalTestEnvironment(new SkipWithoutPrivateNetwork(*refused));
  return RUN_ALL_TESTS();
}
