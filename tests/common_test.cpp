/*
 * Checks small helpers one after another, each test working alone on its own data. The pure text
 * helpers run through local tables of inputs and expected results, and the failing input is added
 * to the message. Tests that touch the disk build a tree under a TempXdg root and compare what is
 * there afterwards, sorting listings since folder order is not fixed. A test that changes the
 * state of the process, such as the current folder or the CPU mask, saves the old value first and
 * sets it back later, because the other tests may share the process. Threads, forks and socket
 * pairs appear where a helper has to be seen from two sides.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sched.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include <fcntl.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "common/cpu_cores.h"
#include "common/entry_name.h"
#include "common/files.h"
#include "common/folder_walk.h"
#include "common/in_order_work.h"
#include "common/inside_path.h"
#include "common/path_join.h"
#include "common/percent_encoding.h"
#include "common/program_folder.h"
#include "common/stand_in_channel.h"
#include "common/text_pieces.h"
#include "common/tree_delete.h"
#include "common/unique_fd.h"
#include "tests/support/temp_xdg.h"

using namespace zandrel;

TEST(PathJoin, LeavesExactlyOneSlash) {
    struct Case {
        const char* head;
        const char* tail;
        const char* joined;
    };
    // Slashes on both sides of the seam collapse into one: "/a//" and "//b" give "/a/b". An empty
    // head adds no slash, so "b" stays relative, and an empty tail leaves the head's own slash in
    // place.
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
    // A run of slashes ends as a single one, and the root stays "/" instead of growing to "//".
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
    // The names are raw bytes. A hex escape in a C++ literal takes in every hex digit that follows
    // it, so each one here is followed by another escape or by a character such as "." or "/" that
    // ends it. Keep to that when adding names.
    const Case cases[] = {
        {"a.ttf", "a.ttf"},
        {"字体/微软雅黑.ttf", "字体/微软雅黑.ttf"},                // UTF-8 stays
        {"\xCE\xA2\xC8\xED\xD7\xD6\xCC\xE5.ttf", "微软字体.ttf"},  // code page 936
        {"\xD7\xD6\xCC\xE5/\xCB\xCE\xCC\xE5.ttf", "字体/宋体.ttf"},
        {"\x81\x30\x81\x30.ttf", "\u0080.ttf"},  // a four-byte GB18030 sequence
        // "\" separates folders as on Windows, but a trail byte 0x5C is part of its
        // character (運, 錦): the name is decoded first.
        {"fonts\\sub\\a.ttf", "fonts/sub/a.ttf"},
        {"\xD7\xD6\xCC\xE5\\\xDF\x5C.ttf", "字体/運.ttf"},
        {"\xE5\x5C\xC0\x43.ttf", "錦繡.ttf"},
        {"..\\outside.ttf", "../outside.ttf"},
        {"x|/home/u/secret.ttf", "x｜/home/u/secret.ttf"},
        {"a||b.ttf", "a｜｜b.ttf"},
        // A trail byte of code page 936 may be "|" (0x7C): the name is decoded first.
        {"\x81\x7C.ttf", "亅.ttf"},
        {"\xFF\x80|.ttf", "\xFF\x80｜.ttf"},  // decodes nowhere: its bytes stay
    };
    for (const Case& c : cases) {
        // The result may still hold ".." parts, as "../outside.ttf" above does. This helper only
        // decodes and replaces characters; refusing paths that leave a folder is what
        // partsInsideFolder is tested for below.
        EXPECT_EQ(entryNameOnDisk(c.stored), c.onDisk) << c.stored;
    }
}

TEST(ProgramFolder, IsTheExecutablesFolderWithItsSlash) {
    const std::string folder = programFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    char cwd[4096];
    // The old folder is kept so that it can be set again below; relative paths in later tests
    // would otherwise resolve against the root.
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir("/"), 0);
    EXPECT_EQ(programFolder(), folder) << "must not depend on the current directory";
    ASSERT_EQ(chdir(cwd), 0);
    // The name is that of this test's own executable, so renaming the test program means changing
    // this line too.
    EXPECT_TRUE(test::pathExists(folder + "common_test"));
    EXPECT_EQ(folderOf("/a/b/c"), "/a/b/");
    // A path without a slash has no folder part. The result is empty and not "./", so putting it
    // in front of a name leaves that name unchanged.
    EXPECT_EQ(folderOf("c"), "");
}

namespace {

// Serves as user id and as group id alike.
constexpr uid_t kNobody = 65534;

// Gives a tree to kNobody. It tries only the fixed names listed here at each level instead of
// reading the folder, so an entry with a new name in the test's tree has to be added to the list,
// or it keeps its old owner. Called with "holder", it goes down through "store" to "sub", "deep"
// and "c.ttf".
void chownTree(const std::string& path) {
    // lchown changes the link itself; chown would follow "link" and change the owner of
    // /etc/passwd.
    lchown(path.c_str(), kNobody, kNobody);
    struct stat info {};
    // lstat does not follow links either, so a link to a folder is not entered.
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
    // The child has a copy of the memory. Whatever the work changes in captured variables is lost;
    // only its effects on the disk and the exit status reach the parent.
    const pid_t child = fork();
    if (child == 0) {
        // The group goes first: once the user id is no longer root's, the process may not change
        // its group any more.
        if (getuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
            _exit(2);
        }
        // _exit skips the exit handlers and the flushing of copied output buffers, which belong to
        // the parent's test run. The status carries the answer: 0 for true, 1 for false, 2 when
        // the ids could not be changed.
        _exit(work() ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child that died from a signal counts as false, as does any status but 0.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

TEST(TreeDelete, RemovesEntriesWithoutWritePermission) {
    test::TempXdg xdg;
    // Search permission for others lets the child running as nobody pass through this folder to
    // the tree, without letting it list the folder.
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
        // Only the owner or root may change a mode, so the child has to own the entries to open
        // them up. The holder is handed over as well, because removing "store" needs write
        // permission in the folder above it.
        chownTree(holder);
    }
    // The modes are set from the inside out. Without root rights, mode 0 on "deep" blocks the way
    // to "c.ttf", so the file has to get its mode first.
    chmod((top + "/a.ttf").c_str(), 0444);
    chmod((top + "/sub/deep/c.ttf").c_str(), 0);
    chmod((top + "/sub/deep").c_str(), 0);  // not even listable
    chmod((top + "/sub").c_str(), 0555);
    chmod(top.c_str(), 0555);
    // Removing a file needs write permission on its folder, not on the file. It is the missing
    // write bit of "store" (0555) that makes this fail, and the 0444 on "a.ttf" alone would not.
    ASSERT_FALSE(runUnprivileged([&] { return unlink((top + "/a.ttf").c_str()) == 0; }))
        << "the setup must really deny removal";

    EXPECT_TRUE(runUnprivileged([&] { return deleteTree(top); }));
    EXPECT_FALSE(test::pathExists(top));
    EXPECT_TRUE(test::pathExists("/etc/passwd")) << "a link is removed, not followed";
}

TEST(TreeDelete, ReportsOnlyWhetherTheFolderWent) {
    test::TempXdg xdg;
    // A folder that was never there counts as not removed, so the result is false and not a silent
    // success.
    EXPECT_FALSE(deleteTree(xdg.root() + "/missing"));
    test::writeFile(xdg.root() + "/file", "x");
    EXPECT_FALSE(deleteTree(xdg.root() + "/file")) << "a file is not a folder";
    EXPECT_TRUE(test::pathExists(xdg.root() + "/file"));
}

namespace {

// fcntl fails on a number that is not open. The check knows only the number: if another open took
// it over, it would report true, so nothing may be opened between a close and this question.
bool isOpen(int fd) {
    return fcntl(fd, F_GETFD) != -1;
}

}  // namespace

TEST(UniqueFd, ClosesOnceWhoeverHoldsIt) {
    // The plain number is kept beside the owners, so that the descriptor's state can be asked for
    // whoever holds it at the moment.
    const int raw = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(raw, 0);
    UniqueFd first(raw);
    UniqueFd second(std::move(first));
    EXPECT_FALSE(first.valid());
    // Assigning over an owner closes what it holds. Had the move left the number in "first", this
    // line would close the descriptor under "second", and the next check would fail.
    first = UniqueFd();  // the moved-from owner has nothing left to close
    EXPECT_TRUE(isOpen(raw));
    UniqueFd third;
    // Moving into an empty owner passes the descriptor on without closing it; only the explicit
    // close below ends it.
    third = std::move(second);
    EXPECT_TRUE(isOpen(raw));
    EXPECT_TRUE(third.close());
    EXPECT_FALSE(isOpen(raw));
    EXPECT_TRUE(third.close()) << "a second close closes nothing";
}

// A tree with every kind of entry; each rule says which of them are files, and no rule
// enters the folder behind a link.
TEST(FolderWalk, SymlinkRulesAndDepthFirstOrder) {
    test::TempXdg xdg;
    const std::string top = xdg.makeFolder("walk");
    // This folder lies beside the walked one, so "far.ttf" can turn up in a result only if a walk
    // went through the link "to-folder".
    const std::string outside = xdg.makeFolder("outside");
    test::writeFile(outside + "/far.ttf", "x");
    mkdir((top + "/sub").c_str(), 0755);
    mkdir((top + "/sub/deep").c_str(), 0755);
    test::writeFile(top + "/file.ttf", "x");
    test::writeFile(top + "/sub/deep/d.ttf", "x");
    test::writeFile(top + "/sub/s.ttf", "x");
    ASSERT_EQ(symlink((top + "/file.ttf").c_str(), (top + "/to-file").c_str()), 0);
    ASSERT_EQ(symlink(outside.c_str(), (top + "/to-folder").c_str()), 0);
    ASSERT_EQ(symlink((top + "/gone").c_str(), (top + "/dangling").c_str()), 0);
    ASSERT_EQ(mkfifo((top + "/fifo").c_str(), 0600), 0);

    // Folders are read in whatever order the file system gives, so lists are sorted before they
    // are compared.
    const auto sorted = [](std::vector<std::string> paths) {
        std::sort(paths.begin(), paths.end());
        return paths;
    };
    const std::string p = top + "/";
    // A link to a file counts as a file here. The link to a folder, the dangling link and the fifo
    // are left out.
    EXPECT_EQ(sorted(filesBelow(top)),
              (std::vector<std::string>{p + "file.ttf", p + "sub/deep/d.ttf", p + "sub/s.ttf",
                                        p + "to-file"}));
    const auto notFolder = [](EntryKind kind) { return kind != EntryKind::folder; };
    // With this rule links are entries of their own, whatever they point to. The dangling one and
    // the one to a folder are therefore listed, and the fifo passes too, since the filter drops
    // only folders.
    EXPECT_EQ(
        sorted(entriesBelow(top, SymlinkRule::keep, notFolder)),
        (std::vector<std::string>{p + "dangling", p + "fifo", p + "file.ttf", p + "sub/deep/d.ttf",
                                  p + "sub/s.ttf", p + "to-file", p + "to-folder"}));

    // Each folder's entries come right after the folder itself, and it is left after them.
    std::vector<std::string> events;
    walkFolder(
        top, SymlinkRule::follow,
        [&](const WalkEntry& entry) {
            events.push_back(entry.path);
            return true;
        },
        [&](const std::string& folder) { events.push_back("leave " + folder); });
    // Gives the position of an event. One that never happened gives events.size(), which is past
    // every real position, so the comparisons below read on that basis.
    const auto at = [&](const std::string& event) {
        return std::find(events.begin(), events.end(), event) - events.begin();
    };
    EXPECT_EQ(at("leave " + top), static_cast<long>(events.size()) - 1);
    // "deep" holds one file: the folder at position n, "d.ttf" at n + 1, leaving it at n + 2.
    EXPECT_EQ(at(p + "sub/deep") + 2, at("leave " + p + "sub/deep"));
    EXPECT_LT(at(p + "sub"), at(p + "sub/deep"));
    EXPECT_LT(at("leave " + p + "sub/deep"), at("leave " + p + "sub"));
    // Four events lie between entering and leaving "sub": "deep", "d.ttf", leaving "deep", and
    // "s.ttf". The distance is 5 whether "s.ttf" comes before or after the whole of "deep".
    EXPECT_EQ(at("leave " + p + "sub") - at(p + "sub"), 5) << "sub, deep, d.ttf, leave, s.ttf";
    EXPECT_TRUE(entriesBelow(top + "/missing", SymlinkRule::keep, notFolder).empty());
    // An empty path with a slash added would become "/", and the walk would run over the entire
    // file system.
    EXPECT_TRUE(entriesBelow("", SymlinkRule::keep, notFolder).empty()) << "not the root";
}

TEST(PercentEncoding, DecodesOnlyWholeEscapes) {
    struct Case {
        const char* text;
        PlusSign plus;
        const char* decoded;
    };
    // A broken escape is copied as it stands and reading goes on behind it: in "%zz%41" the first
    // stays and the second becomes "A". Hex digits count in either case. Whether "+" means a blank
    // is up to the caller, since the same text "a%20b+c" has two readings.
    const Case cases[] = {
        {"a%20b+c", PlusSign::literal, "a b+c"}, {"a%20b+c", PlusSign::blank, "a b c"},
        {"%e5%AD%97", PlusSign::literal, "字"},  {"100%", PlusSign::literal, "100%"},
        {"%4", PlusSign::literal, "%4"},         {"%zz%41", PlusSign::literal, "%zzA"},
        {"%41", PlusSign::literal, "A"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(percentDecode(c.text, c.plus), c.decoded) << c.text;
    }
    // The length is given because the first byte is zero; built from the pointer alone, the view
    // would be empty.
    EXPECT_EQ(hexText(std::string_view("\x00\x7f\xff", 3)), "007fff");
    std::string upper;
    appendHexByte(upper, 0xab, HexCase::upper);
    EXPECT_EQ(upper, "AB");
}

// What a query value keeps is the URI's unreserved set; every other byte, UTF-8 ones and
// the escape sign itself included, comes back from percentDecode as it was.
TEST(PercentEncoding, EncodesAllButWhatIsKept) {
    const struct {
        const char* text;
        const char* encoded;
    } cases[] = {
        {"Az09-._~", "Az09-._~"},
        {"a b&c=d#e", "a%20b%26c%3Dd%23e"},
        {"100%+", "100%25%2B"},
        {"字", "%E5%AD%97"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(percentEncode(c.text, isUnreservedInUri), c.encoded) << c.text;
        EXPECT_EQ(percentDecode(c.encoded, PlusSign::literal), c.text) << c.text;
    }
    // Each of the 256 byte values once, the zero byte and bytes that are not valid UTF-8 included.
    const std::string allBytes = [] {
        std::string bytes;
        for (int b = 0; b < 256; ++b) {
            bytes += static_cast<char>(b);
        }
        return bytes;
    }();
    const std::string encoded = percentEncode(allBytes, isUnreservedInUri, HexCase::lower);
    // The capitals in this set are there for kept letters; the escapes themselves are asked for in
    // lower case.
    EXPECT_EQ(encoded.find_first_not_of(
                  "%0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-._~"),
              std::string::npos);
    // Decoding with "+" as a blank still gives the bytes back, because the encoder turns a real
    // plus sign into an escape and leaves no bare "+" behind.
    EXPECT_EQ(percentDecode(encoded, PlusSign::blank), allBytes);
    // The caller's predicate alone decides what is kept. This one keeps "%", so the existing "%20"
    // passes unchanged beside the newly encoded blank, and decoding would no longer tell the two
    // apart.
    EXPECT_EQ(percentEncode("a b%20", [](char c) { return c != ' '; }), "a%20b%20");
}

// A file replaced through a temporary file in another folder: nothing is left beside either.
TEST(Files, WritesAtomicallyThroughAnotherFolder) {
    test::TempXdg xdg;
    const std::string folder = xdg.makeFolder("scanned");
    const std::string scratch = xdg.makeFolder("scratch");
    const std::string path = folder + "/entry.ttf";
    std::error_code ec;
    // The first round creates the file and the second replaces an existing one.
    for (const char* content : {"first", "second"}) {
        EXPECT_TRUE(files::writeFileAtomically(path, content, 0644, ec,
                                               {.temporaryFolder = scratch, .durable = false}));
        EXPECT_FALSE(ec) << ec.message();
        EXPECT_EQ(files::readWholeFile(path, ec).value_or(""), content);
    }
    // The whole listing is compared, so a temporary file left beside the target would show up as a
    // second entry.
    EXPECT_EQ(entriesBelow(folder, SymlinkRule::keep, [](EntryKind) { return true; }),
              std::vector<std::string>{path});
    EXPECT_TRUE(entriesBelow(scratch, SymlinkRule::keep, [](EntryKind) { return true; }).empty());
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    // Absence is told by the empty optional and not by the error code, so a caller has to look at
    // both to tell a missing file from a failed read.
    EXPECT_FALSE(files::readWholeFile(folder + "/missing", ec).has_value());
    EXPECT_FALSE(ec) << "a missing file is no error";
}

TEST(TextPieces, SplitsAtEverySeparatorAndTrimsOnlyTheBlanksGiven) {
    using Pieces = std::vector<std::string_view>;
    // Three separators make four pieces, empty ones included, also after the last bar.
    EXPECT_EQ(splitAt("a||b|", "|"), (Pieces{"a", "", "b", ""}));
    // The separator is matched as a whole, so the single bar at the end stays part of "b|".
    EXPECT_EQ(splitAt("a||b|", "||"), (Pieces{"a", "b|"}));
    // Empty text gives one empty piece and not an empty list.
    EXPECT_EQ(splitAt("", "\n"), (Pieces{""}));
    EXPECT_EQ(splitAt("x\ny", "\n"), (Pieces{"x", "y"}));
    EXPECT_EQ(trimmed(" \t a b\t ", " \t"), "a b");
    // "\r" is not among the blanks given, so trimming stops at once at both ends, and the spaces
    // behind it stay.
    EXPECT_EQ(trimmed("\r\n a \r", " \t"), "\r\n a \r");
    EXPECT_EQ(trimmed(" \t ", " \t"), "");
    // Both views need their length, since a zero byte would end a plain C string.
    EXPECT_EQ(trimmed(std::string_view("\0a\0", 3), std::string_view("\0", 1)), "a");
}

// One reading of names and relative paths that must stay inside a folder: archive entries
// (empty and "." parts dropped), extracted files and site requests (refused).
TEST(InsidePath, KeepsNamesAndPathsInsideTheirFolder) {
    // Dots are harmless inside a name; only "." and ".." as the whole name are refused.
    for (const char* name : {"a.zip", ".hidden", "a..b", "a b"}) {
        EXPECT_TRUE(isBareFileName(name)) << name;
    }
    for (const char* name : {"", ".", "..", "a/b", "/a", "a/"}) {
        EXPECT_FALSE(isBareFileName(name)) << name;
    }
    using Parts = std::optional<std::vector<std::string_view>>;
    // Each path has two expected results, one for each way of treating empty and "." parts.
    // std::nullopt stands for a refused path.
    struct Case {
        const char* path;
        Parts dropped;
        Parts refused;
    };
    // An empty list and a refusal are different answers: "." with parts dropped names the folder
    // itself and gives a list without parts, while "" is refused in both modes. So are ".."
    // anywhere and an absolute path.
    const Case cases[] = {
        {"a/b.ttf", Parts{{"a", "b.ttf"}}, Parts{{"a", "b.ttf"}}},
        {"a//./b.ttf", Parts{{"a", "b.ttf"}}, std::nullopt},
        {"a/", Parts{{"a"}}, std::nullopt},
        {".", Parts{std::vector<std::string_view>{}}, std::nullopt},
        {"a..b/..c", Parts{{"a..b", "..c"}}, Parts{{"a..b", "..c"}}},
        {"a/../b", std::nullopt, std::nullopt},
        {"..", std::nullopt, std::nullopt},
        {"/etc/passwd", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(partsInsideFolder(c.path, EmptyParts::dropped), c.dropped) << c.path;
        EXPECT_EQ(partsInsideFolder(c.path, EmptyParts::refused), c.refused) << c.path;
    }
}

// The items run on several threads at once (the first waits until the last is done) and
// reach the consumer in their order.
TEST(InOrderWork, RunsItemsAtOnceAndHandsThemOnInOrder) {
    constexpr size_t kCount = 4;
    std::mutex lock;
    std::condition_variable lastDone;
    bool last = false;
    std::vector<size_t> handed;
    bool firstSawTheLast = false;
    // The arguments are the number of items, the workers and the look-ahead. All three equal
    // kCount, because item 0 returns only after item 3 has run: a smaller look-ahead could hold
    // item 3 back.
    forEachInOrder(
        kCount, kCount, kCount,
        [&](size_t i) {
            std::unique_lock guard(lock);
            if (i == 0) {
                // The time limit turns a run without real overlap into a failed check instead of a
                // test that hangs. The condition is read under the lock, so it makes no difference
                // if item 3 finished before the wait began.
                firstSawTheLast =
                    lastDone.wait_for(guard, std::chrono::seconds(30), [&] { return last; });
            } else if (i == kCount - 1) {
                last = true;
                lastDone.notify_all();
            }
            return i * 10;
        },
        [&](size_t i, size_t result) {
            EXPECT_EQ(result, i * 10);
            handed.push_back(i);
            return true;
        });
    EXPECT_TRUE(firstSawTheLast);
    EXPECT_EQ(handed, (std::vector<size_t>{0, 1, 2, 3}));
}

// A stop starts nothing more than the look-ahead allows; a failure reaches the caller in its
// turn; with no threads the caller does the work, in order.
TEST(InOrderWork, StopsFailsAndWorksAlone) {
    constexpr size_t kAhead = 4;
    std::atomic<size_t> produced{0};
    std::vector<size_t> handed;
    // The comma counts the item first and then returns its number.
    forEachInOrder(
        1000, 2, kAhead, [&](size_t i) { return ++produced, i; },
        [&](size_t i, size_t) {
            handed.push_back(i);
            // The answer for item 2 is false, and it ends the run; item 2 itself has been handed
            // over by then.
            return i < 2;
        });
    EXPECT_EQ(handed, (std::vector<size_t>{0, 1, 2}));
    // Three items were handed on and at most four more may have been started ahead, so 7 of the
    // 1000 is the limit.
    EXPECT_LE(produced.load(), 3 + kAhead);

    // Zero workers leave the work to the calling thread. Both ways have to look the same from
    // outside: items 0 to 4 arrive, then the error of item 5 is thrown to the caller, even if a
    // worker has already finished a later item.
    for (const unsigned workers : {0u, 3u}) {
        handed.clear();
        EXPECT_THROW(forEachInOrder(
                         10, workers, 8,
                         [](size_t i) {
                             if (i == 5) {
                                 throw std::runtime_error("item 5");
                             }
                             return i;
                         },
                         [&](size_t i, size_t) {
                             handed.push_back(i);
                             return true;
                         }),
                     std::runtime_error)
            << workers;
        EXPECT_EQ(handed, (std::vector<size_t>{0, 1, 2, 3, 4})) << workers;
    }
}

// taskset narrows the cores a process may use; the readers follow.
TEST(CpuCores, CountsOnlyTheCoresThisThreadMayUse) {
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(sched_getaffinity(0, sizeof(all), &all), 0);
    EXPECT_EQ(usableCores(), static_cast<unsigned>(CPU_COUNT(&all)));
    std::vector<int> cpus;
    // Up to three core numbers the thread may use now. They need not be 0, 1 and 2, and on a
    // smaller machine the rounds below are fewer.
    for (int cpu = 0; cpu < CPU_SETSIZE && cpus.size() < 3; ++cpu) {
        if (CPU_ISSET(cpu, &all)) {
            cpus.push_back(cpu);
        }
    }
    cpu_set_t narrowed;
    CPU_ZERO(&narrowed);
    // Readers expected for one, two and three cores.
    const unsigned expectedReaders[] = {2, 4, 4};
    for (size_t i = 0; i < cpus.size(); ++i) {
        // The mask grows by one core in each round, so in round i it holds i + 1 of them.
        CPU_SET(cpus[i], &narrowed);
        ASSERT_EQ(sched_setaffinity(0, sizeof(narrowed), &narrowed), 0);
        EXPECT_EQ(usableCores(), i + 1);
        EXPECT_EQ(fileReaders(), expectedReaders[i]) << i + 1 << " cores";
    }
    // The mask belongs to this thread, and threads it starts later inherit it, so it has to be
    // widened again for the tests that follow.
    ASSERT_EQ(sched_setaffinity(0, sizeof(all), &all), 0);
}

namespace zandrel {
namespace {

// The hand-over to lumload, both sides over a real socket: paths with blanks, non-ASCII and an
// empty one come through whole, the answer to the read comes back, and a channel that ends
// early says no for the answers it did not bring.
TEST(StandInChannel, CarriesPathsAndAnswersAndAChannelThatEndsSaysNo) {
    for (const bool ends : {false, true}) {
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        // The owners take both ends at once, so a failed check that leaves the test early still
        // closes them.
        UniqueFd installation(pair[0]);
        UniqueFd lumload(pair[1]);
        const std::vector<std::string> paths = {"/store/.w/a b.ttf", "", "/store/.w/美咲.ttf"};
        ASSERT_TRUE(sendStandIns(installation.get(), paths));
        StandInReader reader(lumload.get());
        EXPECT_EQ(reader.standIns(paths.size()), paths);
        std::vector<bool> answers;
        // inPlace waits for answers that this thread sends only further down. Called here
        // directly, it would block the test for good.
        std::thread asking([&] { answers = reader.inPlace(paths.size()); });
        EXPECT_TRUE(waitUntilStandInsRead(installation.get()));
        if (ends) {
            ASSERT_TRUE(sendInPlace(installation.get(), {true}));
        } else {
            ASSERT_TRUE(sendInPlace(installation.get(), {true, false, true}));
        }
        // Closing this end is what tells the reader that nothing more comes. In the round with a
        // single answer, the reader would otherwise wait for the other two, and the join below
        // would never return.
        installation.reset();
        // The other thread writes to "answers", so it may be read only after the join.
        asking.join();
        EXPECT_EQ(answers, ends ? (std::vector<bool>{true, false, false})
                                : (std::vector<bool>{true, false, true}));
        // lumload gone: the installation learns it without a signal.
        lumload.reset();
    }
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    UniqueFd installation(pair[0]);
    // A temporary owner takes the second end and closes it right away, so the other side is gone
    // before the first call.
    UniqueFd(pair[1]).reset();
    EXPECT_FALSE(waitUntilStandInsRead(installation.get()));
    EXPECT_FALSE(sendInPlace(installation.get(), {true}));
}

}  // namespace
}  // namespace zandrel
