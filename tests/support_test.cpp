// The test helpers themselves: a program run reports its output and status.
#include "support/support.hpp"

namespace vl::test {
namespace {

TEST(Support, RunProgramCapturesOutputStatusAndFolder) {
    temp_dir dir;
    write_text(dir / "marker.txt", "x");
    auto result = run_program("/bin/sh", {"-c", "ls; echo out; exit 3"}, dir.path());
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.output, "marker.txt\nout\n");
}

}  // namespace
}  // namespace vl::test
