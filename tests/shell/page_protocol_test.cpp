#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "app/shell/page_command_query.h"
#include "app/shell/page_protocol.h"

using namespace zandrel::shell;

namespace {

struct SentCall {
    std::string function;
    std::vector<std::string> args;
    bool carriesRun = false;
    bool operator==(const SentCall&) const = default;
};

// Each answer names the page function the catalogue pages define and passes its texts as
// they are; only a font row carries its run's stop token.
TEST(PageAnswers, EachAnswerCallsItsPageFunction) {
    // On the heap: GCC 12 at -Og takes a stop_source on the stack for uninitialised.
    const auto run = std::make_unique<std::stop_source>();
    struct Case {
        const char* name;
        std::function<void(const PageAnswers&)> send;
        SentCall expected;
    };
    const Case cases[] = {
        {"font row",
         [&](const PageAnswers& a) { a.fontRow("宋体", "/a/b'c.ttf", run->get_token()); },
         {"vudiviv.zitishow", {"宋体", "/a/b'c.ttf"}, true}},
        {"deleted",
         [](const PageAnswers& a) { a.deletionResult(true, "t 1"); },
         {"vudiviv.deljieguo", {"1", "t 1"}}},
        {"not deleted",
         [](const PageAnswers& a) { a.deletionResult(false, ""); },
         {"vudiviv.deljieguo", {"0", ""}}},
        {"settings",
         [](const PageAnswers& a) { a.settingsText("rwlico=1|guanbifs=|kaijiqidon=0"); },
         {"vudiviv.peizhihuifu", {"rwlico=1|guanbifs=|kaijiqidon=0"}}},
        {"referral",
         [](const PageAnswers& a) { a.referral("u42"); },
         {"vudiviv.xiepeizhi", {"kxun", "u42"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SentCall> sent;
        const PageAnswers answers([&](const std::string& function,
                                      const std::vector<std::string>& args, std::stop_token stop) {
            sent.push_back({function, args, stop == run->get_token()});
        });
        c.send(answers);
        EXPECT_EQ(sent, std::vector<SentCall>{c.expected});
    }
}

// What the bridge scheme carries: each part percent-decoded as it is, bytes that are no
// UTF-8 included; a part whose escape is broken or stands for a zero byte is empty text.
TEST(PageCommandQuery, DecodesEachPartAndEmptiesTheBrokenOnes) {
    struct Case {
        const char* address;
        PageCommandCall expected;
    };
    const Case cases[] = {
        {"zandrel-bridge://command?f=verarazod&a=delziti&a=%2Fa%20b%2B+c.ttf&a=t%26k",
         {"verarazod", {"delziti", "/a b++c.ttf", "t&k"}}},
        {"zandrel-bridge://command?f=verarazod&a=%E5%AE%8B%CB%CE&a=",
         {"verarazod", {"宋\xCB\xCE", ""}}},
        {"zandrel-bridge://command?f=verarazod&a=a.ttf%00..%2Fb&a=x", {"verarazod", {"", "x"}}},
        {"zandrel-bridge://command?f=verarazod&a=%zz&a=50%&a=%4", {"verarazod", {"", "", ""}}},
        {"zandrel-bridge://command?x=1&f=a&f=verarazod&a=getpeizhi", {"verarazod", {"getpeizhi"}}},
        {"zandrel-bridge://command", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(parsePageCommandQuery(c.address), c.expected);
    }
}

}  // namespace
