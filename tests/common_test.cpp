#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "common/entry_name.h"
#include "common/path_join.h"
#include "common/program_folder.h"
#include "common/tree_delete.h"
#include "tests/support/temp_xdg.h"

using namespace zandrel;

TEST(PathJoin, LeavesExactlyOneSlash) {
    struct Case {
        const char* head;
        const char* tail;
        const char* joined;
    };
    const Case cases[] = {
        {"/a", "b", "/a/b"},
        {"/a/", "b", "/a/b"},
        {"/a//", "//b", "/a/b"},
        {"/a", "/b/c", "/a/b/c"},
        {"/", "b", "/b"},
        {"", "b", "b"},
        {"/a/", "", "/a/"},
        {"rel", "x/", "rel/x/"},
        {"/程序 目录/", "字体.ttf", "/程序 目录/字体.ttf"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(joinPath(c.head, c.tail), c.joined) << c.head << " + " << c.tail;
    }
    EXPECT_EQ(withTrailingSlash("/a"), "/a/");
    EXPECT_EQ(withTrailingSlash("/a//"), "/a/");
    EXPECT_EQ(withTrailingSlash("/"), "/");
}

// Names as archives store them: Windows tools read unmarked names in code page 936.
TEST(EntryName, ReadsUnmarkedNamesAsChineseWindowsDoes) {
    struct Case {
        const char* stored;
        const char* onDisk;
    };
    const Case cases[] = {
        {"a.ttf", "a.ttf"},
        {"字体/微软雅黑.ttf", "字体/微软雅黑.ttf"},                // UTF-8 stays
        {"\xCE\xA2\xC8\xED\xD7\xD6\xCC\xE5.ttf", "微软字体.ttf"},  // code page 936
        {"\xD7\xD6\xCC\xE5/\xCB\xCE\xCC\xE5.ttf", "字体/宋体.ttf"},
        {"\x81\x30\x81\x30.ttf", "\u0080.ttf"},  // a four-byte GB18030 sequence
        {"x|/home/u/secret.ttf", "x｜/home/u/secret.ttf"},
        {"a||b.ttf", "a｜｜b.ttf"},
        // A trail byte of code page 936 may be "|" (0x7C): the name is decoded first.
        {"\x81\x7C.ttf", "亅.ttf"},
        {"\xFF\x80|.ttf", "\xFF\x80｜.ttf"},  // decodes nowhere: its bytes stay
    };
    for (const Case& c : cases) {
        EXPECT_EQ(entryNameOnDisk(c.stored), c.onDisk) << c.stored;
    }
}

TEST(ProgramFolder, IsTheExecutablesFolderWithItsSlash) {
    const std::string folder = programFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir("/"), 0);
    EXPECT_EQ(programFolder(), folder) << "must not depend on the current directory";
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_TRUE(test::pathExists(folder + "common_test"));
    EXPECT_EQ(folderOf("/a/b/c"), "/a/b/");
    EXPECT_EQ(folderOf("c"), "");
}

namespace {

constexpr uid_t kNobody = 65534;

void chownTree(const std::string& path) {
    lchown(path.c_str(), kNobody, kNobody);
    struct stat info {};
    if (lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        for (const char* name : {"a.ttf", "link", "sub", "b.ttf", "deep", "c.ttf", "store"}) {
            const std::string child = path + "/" + name;
            if (test::pathExists(child)) {
                chownTree(child);
            }
        }
    }
}

// Permission bits do not stop root, so as root the work runs as nobody in a child.
bool runUnprivileged(const std::function<bool()>& work) {
    const pid_t child = fork();
    if (child == 0) {
        if (getuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
            _exit(2);
        }
        _exit(work() ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

TEST(TreeDelete, RemovesEntriesWithoutWritePermission) {
    test::TempXdg xdg;
    chmod(xdg.root().c_str(), 0711);
    const std::string holder = xdg.makeFolder("holder");
    const std::string top = holder + "/store";
    mkdir(top.c_str(), 0755);
    mkdir((top + "/sub").c_str(), 0755);
    mkdir((top + "/sub/deep").c_str(), 0755);
    test::writeFile(top + "/a.ttf", "a");
    test::writeFile(top + "/sub/b.ttf", "b");
    test::writeFile(top + "/sub/deep/c.ttf", "c");
    symlink("/etc/passwd", (top + "/link").c_str());
    if (getuid() == 0) {
        chownTree(holder);
    }
    chmod((top + "/a.ttf").c_str(), 0444);
    chmod((top + "/sub/deep/c.ttf").c_str(), 0);
    chmod((top + "/sub/deep").c_str(), 0);  // not even listable
    chmod((top + "/sub").c_str(), 0555);
    chmod(top.c_str(), 0555);
    ASSERT_FALSE(runUnprivileged([&] { return unlink((top + "/a.ttf").c_str()) == 0; }))
        << "the setup must really deny removal";

    EXPECT_TRUE(runUnprivileged([&] { return deleteTree(top); }));
    EXPECT_FALSE(test::pathExists(top));
    EXPECT_TRUE(test::pathExists("/etc/passwd")) << "a link is removed, not followed";
}

TEST(TreeDelete, ReportsOnlyWhetherTheFolderWent) {
    test::TempXdg xdg;
    EXPECT_FALSE(deleteTree(xdg.root() + "/missing"));
    test::writeFile(xdg.root() + "/file", "x");
    EXPECT_FALSE(deleteTree(xdg.root() + "/file")) << "a file is not a folder";
    EXPECT_TRUE(test::pathExists(xdg.root() + "/file"));
}
