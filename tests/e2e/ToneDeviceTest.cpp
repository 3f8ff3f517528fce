// Whatever the host's sound devices do, the program prints nothing of them and its run is
// the same.
#include <gtest/gtest.h>

#include "support/ProgramRun.h"
#include "support/TempDir.h"

namespace qzx {
namespace {

TEST(ToneDevice, AnUnusableSoundConfigurationPrintsNothing) {
  test::TempDir dir;
  dir.write("broken.conf", "pcm.!default { type nosuchplugin }\nthis is { not a config\n");
  for (const std::string& config : {(dir / "broken.conf").string(), std::string{"/nonexistent"}}) {
    const auto result = test::runRedirected({.arguments = {},
                                             .standardInput = "q",
                                             .directory = dir.path(),
                                             .environment = {"ALSA_CONFIG_PATH=" + config}});
    EXPECT_EQ(result.exitCode, 0) << config;
    EXPECT_EQ(result.standardError, "") << config;
    EXPECT_NE(result.standardOutput.find(">>> ABORTED <<<"), std::string::npos) << config;
  }
}

}  // namespace
}  // namespace qzx
