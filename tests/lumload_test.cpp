/*
 * Runs a copy of lumload in a temporary program folder and checks from outside what it did: which
 * families fontconfig then lists and whether the list file is gone. An Installation supplies the
 * folders, the fonts and the run. A test writes a list into donwtmp, starts lumload with the
 * list's name after the marker, then asks for fresh families. The last two tests call the list
 * parsing functions of activator directly, without a process.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "activator/list_file.h"
#include "common/stand_in_channel.h"
#include "common/unique_fd.h"
#include "platform/process.h"
#include "platform/session_fonts.h"
#include "tests/support/temp_xdg.h"

using namespace zandrel;

namespace {

// The families of alpha.ttf and beta.ttf. Neither name contains the other, which the substring
// search in listed depends on.
constexpr const char* kAlpha = "Zandrel Test Alpha";
constexpr const char* kBeta = "Zandrel Test Beta";

// An installed program folder holding a copy of lumload, and a font folder whose name has
// a blank and a Chinese character.
class Installation {
public:
    // Both folder paths keep a trailing slash, so the other methods join names by plain
    // concatenation. The fonts are copies, so a test can move or delete them.
    Installation()
        : programFolder_(xdg_.makeFolder("Program Files X") + "/"),
          fontFolder_(xdg_.makeFolder("my fonts 字体") + "/") {
        std::filesystem::copy_file(test::binPath("lumload"), programFolder_ + "lumload");
        mkdir((programFolder_ + "donwtmp").c_str(), 0755);
        for (const char* font : {"alpha.ttf", "beta.ttf", "not-a-font.ttf"}) {
            std::filesystem::copy_file(test::testData(font), fontFolder_ + font);
        }
    }

    std::string font(const std::string& name) const { return fontFolder_ + name; }
    std::string listPath(const std::string& name) const {
        return programFolder_ + "donwtmp/" + name;
    }
    void writeList(const std::string& name, const std::string& text) const {
        test::writeFile(listPath(name), text);
    }
    // The arguments are taken by value, so putting the program's path in front leaves the caller's
    // list unchanged.
    test::RunResult run(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), programFolder_ + "lumload");
        return test::runProgram(arguments);
    }
    const std::string& programFolder() const { return programFolder_; }
    const std::string& runtimeDir() const { return xdg_.dirs().runtimeDir; }
    // The folders of this installation, with which a test opens the same session font table that
    // lumload wrote.
    platform::SessionFontRoots roots() const {
        return {xdg_.dirs().runtimeDir, xdg_.dirs().configHome, xdg_.dirs().cacheHome};
    }

private:
    // Must stay the first member: the folder strings below are initialised from it, and members
    // are initialised in order of declaration.
    test::TempXdg xdg_;
    std::string programFolder_;
    std::string fontFolder_;
};

bool listed(const std::string& families, const char* family) {
    return families.find(family) != std::string::npos;
}

}  // namespace

TEST(Lumload, ActivatesEveryListedFontAndDeletesTheList) {
    Installation install;
    install.writeList("12345ABCDEF.kxlis",
                      install.font("alpha.ttf") + "||" + install.font("beta.ttf"));
    ASSERT_FALSE(listed(test::freshFcFamilies(), kAlpha));

    const test::RunResult result = install.run({"-vizozedr:12345ABCDEF.kxlis"});
    EXPECT_EQ(result.output, "") << "lumload reports nothing";
    EXPECT_FALSE(test::pathExists(install.listPath("12345ABCDEF.kxlis")));
    const std::string families = test::freshFcFamilies();
    EXPECT_TRUE(listed(families, kAlpha));
    EXPECT_TRUE(listed(families, kBeta));

    // Removing by the listed path shows that lumload entered each font under exactly that path,
    // since remove returns false where there is no entry.
    platform::SessionFontTable table(install.roots());
    std::error_code ec;
    EXPECT_TRUE(table.remove(install.font("alpha.ttf"), ec));
    EXPECT_TRUE(table.remove(install.font("beta.ttf"), ec));
    table.makeVisible(ec);
    EXPECT_FALSE(ec) << ec.message();
    const std::string after = test::freshFcFamilies();
    EXPECT_FALSE(listed(after, kAlpha));
    EXPECT_FALSE(listed(after, kBeta));
}

TEST(Lumload, FindsItsListOnlyAfterTheExactMarker) {
    struct Case {
        std::vector<std::string> arguments;
        std::string listName;
        bool activates;
    };
    // The marker is case-sensitive and works without its dash. All that follows its first
    // occurrence is the name, so a second marker belongs to the name, and a trailing -x or quote
    // makes a name that no file has. No argument, or nothing after the marker, leaves the list
    // untouched.
    const Case cases[] = {
        {{"-vizozedr:40927QHMZTA.kxlis"}, "40927QHMZTA.kxlis", true},
        {{"vizozedr:40927QHMZTA.kxlis"}, "40927QHMZTA.kxlis", true},
        {{"-VIZOZEDR:40927QHMZTA.kxlis"}, "40927QHMZTA.kxlis", false},
        {{"-vizozedr:a-vizozedr:b"}, "a-vizozedr:b", true},
        {{"-vizozedr:40927QHMZTA.kxlis", "-x"}, "40927QHMZTA.kxlis", false},
        {{"-vizozedr:40927QHMZTA.kxlis\""}, "40927QHMZTA.kxlis", false},
        {{}, "40927QHMZTA.kxlis", false},
        {{"-vizozedr:"}, "40927QHMZTA.kxlis", false},
    };
    for (const Case& c : cases) {
        // A new installation for each case, so a font activated by one case cannot show up in the
        // next.
        Installation install;
        install.writeList(c.listName, install.font("alpha.ttf"));
        install.run(c.arguments);
        SCOPED_TRACE(c.arguments.empty() ? std::string("(none)") : c.arguments[0]);
        EXPECT_EQ(listed(test::freshFcFamilies(), kAlpha), c.activates);
        // The list goes exactly when its font was activated; a run that did not find it must leave
        // it behind.
        EXPECT_EQ(test::pathExists(install.listPath(c.listName)), !c.activates);
    }
}

TEST(Lumload, NeverReachesOutsideTheWorkFolder) {
    Installation install;
    // Seen from donwtmp, ../ leads to this file. It exists and lists a valid font, so following
    // the path would activate alpha and show up below.
    const std::string outside = install.programFolder() + "40927QHMZTA.kxlis";
    test::writeFile(outside, install.font("alpha.ttf"));
    install.run({"-vizozedr:../40927QHMZTA.kxlis"});
    EXPECT_TRUE(test::pathExists(outside));
    EXPECT_FALSE(listed(test::freshFcFamilies(), kAlpha));
}

TEST(Lumload, SkipsWhatIsNotAFontAndStopsAtAZeroByte) {
    Installation install;
    // The items are a file that is no font, a missing file, an empty item from the four bars, then
    // alpha. The zero byte comes right after alpha's path, so that path is still whole. It is
    // appended as a string of length 1 because a literal would end at it.
    const std::string text = install.font("not-a-font.ttf") + "||/missing/x.ttf||||" +
                             install.font("alpha.ttf") + std::string(1, '\0') + "||" +
                             install.font("beta.ttf");
    install.writeList("00000AAAAAA.kxlis", text);
    EXPECT_EQ(install.run({"-vizozedr:00000AAAAAA.kxlis"}).status, 0);
    EXPECT_FALSE(test::pathExists(install.listPath("00000AAAAAA.kxlis")));
    const std::string families = test::freshFcFamilies();
    EXPECT_TRUE(listed(families, kAlpha));
    EXPECT_FALSE(listed(families, kBeta)) << "everything after the zero byte is ignored";
}

TEST(Lumload, DeletesAnEmptyList) {
    Installation install;
    install.writeList("11111BBBBBB.kxlis", "");
    EXPECT_EQ(install.run({"-vizozedr:11111BBBBBB.kxlis"}).status, 0);
    EXPECT_FALSE(test::pathExists(install.listPath("11111BBBBBB.kxlis")));
}

TEST(Lumload, LeavesTheListInPlaceUnderADebugger) {
    Installation install;
    install.writeList("22222CCCCCC.kxlis", install.font("alpha.ttf"));
    const std::string program = install.programFolder() + "lumload";
    const pid_t child = fork();
    if (child == 0) {
        // Asks to be traced before the exec, so lumload runs under a tracer from its start. The
        // exec itself then stops the child with SIGTRAP.
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        execl(program.c_str(), program.c_str(), "-vizozedr:22222CCCCCC.kxlis", nullptr);
        _exit(127);
    }
    // Act as the debugger: let the tracee run on through every stop until it ends.
    int status = 0;
    while (waitpid(child, &status, 0) == child && !WIFEXITED(status) && !WIFSIGNALED(status)) {
        // SIGTRAP comes from the tracing and is dropped by passing 0. Another signal, such as
        // SIGTERM, is passed on, since the tracee would otherwise never receive it.
        const int signal = WIFSTOPPED(status) && WSTOPSIG(status) != SIGTRAP ? WSTOPSIG(status) : 0;
        ptrace(PTRACE_CONT, child, nullptr, signal);
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_TRUE(test::pathExists(install.listPath("22222CCCCCC.kxlis")));
    EXPECT_TRUE(listed(test::freshFcFamilies(), kAlpha)) << "the fonts are still added";
}

// Started by an installation whose font is still on its way to the store: the font is active
// for new programs, and published, once lumload has read it where it waits, before the store
// has it; when it never arrives (its flush failed) it leaves the table, and when it does it
// stays.
TEST(Lumload, AFontOnItsWayToTheStoreIsActiveBeforeItArrives) {
    for (const bool arrives : {true, false}) {
        SCOPED_TRACE(arrives ? "arrives" : "never arrives");
        Installation install;
        // The list names the stored path, where no file exists yet; the font's bytes are only at
        // the waiting path.
        const std::string stored = install.font("arriving.ttf");
        const std::string waiting = install.font(".waiting/arriving.ttf");
        std::filesystem::create_directory(install.font(".waiting"));
        std::filesystem::copy_file(install.font("alpha.ttf"), waiting);
        std::filesystem::remove(install.font("alpha.ttf"));
        install.writeList("33333DDDDDD.kxlis", stored);
        timespec began{};
        clock_gettime(CLOCK_REALTIME, &began);
        int ends[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        UniqueFd channel(ends[0]);
        // runToEnd blocks until lumload ends, and the test has to talk to lumload meanwhile, so it
        // runs on its own thread. The lambda is mutable because it gives its end of the socket
        // pair away.
        std::thread lumload([&, theirs = UniqueFd(ends[1])]() mutable {
            std::error_code unstarted;
            platform::runToEnd({install.programFolder() + "lumload", "-vizozedr:33333DDDDDD.kxlis"},
                               std::string(kStandInChannelVariable) + "=3", {}, {}, unstarted,
                               std::move(theirs));
        });
        ASSERT_TRUE(sendStandIns(channel.get(), {waiting}));
        // The checks below hold only once lumload has read the waiting font, so the test waits for
        // that before it looks.
        ASSERT_TRUE(waitUntilStandInsRead(channel.get()));
        EXPECT_FALSE(test::pathExists(stored));
        EXPECT_TRUE(listed(test::freshFcFamilies(), kAlpha));
        // Published: the table's time is a later second, which tells running programs.
        struct stat tableInfo {};
        ASSERT_EQ(stat((install.runtimeDir() + "/zandrel/fonts").c_str(), &tableInfo), 0);
        // Whole seconds are compared: if the test began at 100.9, a table time of 100.95 fails and
        // 101.0 passes.
        EXPECT_GT(tableInfo.st_mtim.tv_sec, began.tv_sec);
        if (arrives) {
            // The font is moved before the message goes out, so it is already in place when
            // lumload hears that it arrived.
            std::filesystem::rename(waiting, stored);
        }
        EXPECT_TRUE(sendInPlace(channel.get(), {arrives}));
        channel.reset();
        lumload.join();
        EXPECT_EQ(listed(test::freshFcFamilies(), kAlpha), arrives);
        platform::SessionFontTable table(install.roots());
        std::error_code ec;
        // The entry is looked up by the stored path, not the waiting one. When the font never
        // arrived, lumload has already taken it out and remove finds nothing.
        EXPECT_EQ(table.remove(stored, ec), arrives);
    }
}

TEST(ActivationListText, SplitsOnTheDoubleBar) {
    struct Case {
        std::string text;
        std::vector<std::string> items;
    };
    // The text is cut from left to right at each double bar, so of three bars in a row the third
    // starts the next item: "a|b|||c" gives "a|b" and "|c". An empty item is kept, except after a
    // final double bar, so "||" gives one empty item and "" gives none.
    const Case cases[] = {
        {"a||b", {"a", "b"}},
        {"a||b||", {"a", "b"}},
        {"a||||b", {"a", "", "b"}},
        {"||a", {"", "a"}},
        {"", {}},
        {"a", {"a"}},
        {"||", {""}},
        {"a|b|||c", {"a|b", "|c"}},
        {"/字体/中||/x", {"/字体/中", "/x"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(activator::splitList(c.text), c.items) << c.text;
    }
}

TEST(ActivationListText, NameIsEverythingAfterTheFirstMarker) {
    EXPECT_EQ(activator::listFileName("\"/opt/X Y/lumload\" -vizozedr:1.kxlis"), "1.kxlis");
    // Takes the whole command line, not one argument. Later markers and trailing blanks stay in
    // the name, and without a marker in the exact case the name is empty.
    EXPECT_EQ(activator::listFileName("/x/lumload -vizozedr:a -vizozedr:b"), "a -vizozedr:b");
    EXPECT_EQ(activator::listFileName("/x/lumload -VIZOZEDR:a"), "");
    EXPECT_EQ(activator::listFileName("/字/lumload -vizozedr:字.kxlis "), "字.kxlis ");
}
