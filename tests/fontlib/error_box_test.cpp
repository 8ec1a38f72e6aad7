// lumcore's error box when its support library is missing and the first call comes from a
// worker thread of a GTK host: the box shows on the host's loop, and the host ends with
// status 255 once the user has closed it.

#include <gtest/gtest.h>

#include "common/path_join.h"
#include "tests/support/temp_xdg.h"

namespace zandrel::test {
namespace {

// Starts the host, waits for a window named "Error", checks the host still runs, answers
// the box with Enter and reports the host's status.
constexpr const char* kScript = R"SH(
"$1" "$2" 字体 > "$3" 2>&1 &
host=$!
box=$(timeout 20 xdotool search --sync --name '^Error$' | head -n 1)
[ -n "$box" ] || { echo "no box"; kill $host; exit 0; }
kill -0 $host 2>/dev/null || { echo "host ended with the box open"; exit 0; }
xdotool windowactivate --sync "$box" key --clearmodifiers Return
wait $host
echo "status $?"
)SH";

TEST(ErrorBox, AWorkerOfAGtkHostShowsTheBoxOnTheHostsLoopThenTheHostEnds) {
    TempXdg xdg;
    const std::string alone = xdg.makeFolder("alone");
    // lumcore and its windows, without the support library.
    const RunResult copied =
        runProgram({"cp", binPath("lumcore.so"), binPath("lumcorewin.so"), alone});
    ASSERT_EQ(copied.status, 0) << copied.output;
    const std::string output = joinPath(alone, "host-output");
    const RunResult run = runProgram(
        {"sh", "-c", kScript, "sh", LUMCORE_GTK_HOST, joinPath(alone, "lumcore.so"), output});
    EXPECT_EQ(run.output, "status 255\n") << readFile(output);
    EXPECT_EQ(readFile(output).find("字体"), std::string::npos) << "the call went on";
}

}  // namespace
}  // namespace zandrel::test
