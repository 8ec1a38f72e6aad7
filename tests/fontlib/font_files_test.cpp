/*
 * Lists font files through the meijuziti export and compares the joined text. The fixture builds a
 * small tree of empty files, and each test sets out names, links or folders that the listing
 * should take or leave. The last test looks at a side effect instead: whether a listing runs
 * events that wait on GLib's main context.
 */
#include <glib.h>
#include <unistd.h>

#include "common/path_join.h"
#include "tests/fontlib/lumcore_library.h"

namespace zandrel::test {
namespace {

class FontFilesTest : public LumcoreTest {
protected:
    // Empty files: the listing goes by name, not content.
    void touch(const std::string& relative) const { writeFile(joinPath(root, relative), ""); }

    std::string list(const std::string& folder) const {
        return text(lumcore.meijuziti(folder.c_str()));
    }

    const std::string root = xdg.makeFolder("fonts");
};

TEST_F(FontFilesTest, ListsFontsOfEveryFolderInByteOrder) {
    xdg.makeFolder("fonts/sub");
    touch("a.ttf");
    touch("sub/b.otf");
    touch("readme.txt");
    const std::string expected = root + "/a.ttf||" + root + "/sub/b.otf";
    EXPECT_EQ(list(root), expected);
    // Slashes at the end of the folder do not show in the results: root + "//" still gives root +
    // "/a.ttf".
    EXPECT_EQ(list(root + "/"), expected);
    EXPECT_EQ(list(root + "//"), expected);
}

TEST_F(FontFilesTest, MatchesEveryPatternWithoutRegardToCase) {
    // The folder's own name matches a pattern, yet only the file inside it may be listed.
    xdg.makeFolder("fonts/dir.ttf");
    for (const char* name : {"X.TTF", "y.Woff2", "z.eot", "w.FON", "v.font", "u.TtC", "t.woff",
                             "s.OTF", "dir.ttf/c.ttf", "q.ttf.bak", "r.woff3", "p.fnt", "o.ttfx"}) {
        touch(name);
    }
    // Nine of the thirteen files match; q.ttf.bak, r.woff3, p.fnt and o.ttfx do not, as the whole
    // ending counts. Capitals sort before small letters in byte order.
    const char* expected[] = {"/X.TTF",  "/dir.ttf/c.ttf", "/s.OTF",   "/t.woff", "/u.TtC",
                              "/v.font", "/w.FON",         "/y.Woff2", "/z.eot"};
    std::string joined;
    for (const char* name : expected) {
        joined += (joined.empty() ? "" : "||") + root + name;
    }
    EXPECT_EQ(list(root), joined);
}

TEST_F(FontFilesTest, FollowsLinkedFilesButNotLinkedFolders) {
    xdg.makeFolder("fonts/sub");
    touch("sub/a.ttf");
    // This link leads back to the root: following it would list files again under longer paths.
    ASSERT_EQ(symlink(root.c_str(), joinPath(root, "sub/loop").c_str()), 0);
    ASSERT_EQ(symlink(testData("alpha.ttf").c_str(), joinPath(root, "linked.ttf").c_str()), 0);
    // The name matches, but there is no file behind the link, so it is left out.
    ASSERT_EQ(symlink("nowhere.ttf", joinPath(root, "dangling.ttf").c_str()), 0);
    EXPECT_EQ(list(root), root + "/linked.ttf||" + root + "/sub/a.ttf");
}

TEST_F(FontFilesTest, GivesEmptyTextWithoutFonts) {
    touch("readme.txt");
    EXPECT_EQ(list(root), "");
    EXPECT_EQ(list(joinPath(root, "missing")), "");
    EXPECT_EQ(text(lumcore.meijuziti("")), "");
    EXPECT_EQ(text(lumcore.meijuziti(nullptr)), "");
}

gboolean countCall(gpointer calls) {
    ++*static_cast<int*>(calls);
    return G_SOURCE_CONTINUE;  // always pending: the listing must still come to an end
}

TEST_F(FontFilesTest, HandlesPendingEventsOnlyOfAThreadThatOwnsTheMainContext) {
    touch("a.ttf");
    touch("b.ttf");
    int calls = 0;
    const guint source = g_idle_add(countCall, &calls);

    // This thread has not acquired the default context, so the idle call must stay waiting
    // although the listing itself works as usual.
    EXPECT_EQ(list(root), root + "/a.ttf||" + root + "/b.ttf");
    EXPECT_EQ(calls, 0);

    // Owning the context is the only thing that changes before the second listing, so the calls
    // counted afterwards come from it.
    ASSERT_TRUE(g_main_context_acquire(nullptr));
    EXPECT_EQ(list(root), root + "/a.ttf||" + root + "/b.ttf");
    g_main_context_release(nullptr);
    EXPECT_GT(calls, 0);
    // The callback asks to be kept, so the source would outlive the test and later write to the
    // dead local variable calls.
    g_source_remove(source);
}

}  // namespace
}  // namespace zandrel::test
