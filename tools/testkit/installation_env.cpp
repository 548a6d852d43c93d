// Linked into every test executable: the tests run in a fabricated installation. ZLMHOME
// names a fresh folder whose config\environ.cfg defines nothing but the path list ENV (an
// empty folder of its own), so that a lookup that the process environment cannot answer
// loads a known, almost empty environment set instead of ending the process for want of
// ZLMHOME. The drivers that the tests start inherit it; a test that needs another
// installation gives its driver a ZLMHOME of its own.
#include <gtest/gtest.h>

#include <memory>

#include "platform/env.h"
#include "platform/fs.h"
#include "tools/testkit/testkit.h"

namespace {

class FabricatedInstallation : public ::testing::Environment {
 public:
  void SetUp() override {
    home_ = std::make_unique<testkit::TempDir>();
    ASSERT_TRUE(platform::make_directory(home_->file("config")));
    ASSERT_TRUE(platform::make_directory(home_->file("env")));
    ASSERT_TRUE(testkit::write_bytes(home_->file("config/environ.cfg"),
                                     "[path]\r\nENV = " + home_->sys() + "\\env\r\n"));
    platform::set_env("ZLMHOME", home_->path());
    platform::unset_env("ENVPATH");
  }
  void TearDown() override { home_.reset(); }

 private:
  std::unique_ptr<testkit::TempDir> home_;
};

[[maybe_unused]] ::testing::Environment* const g_installation =
    ::testing::AddGlobalTestEnvironment(new FabricatedInstallation);

}  // namespace
