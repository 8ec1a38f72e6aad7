// Downloads from a real HTTP server on 127.0.0.1, installed by the real helper library and
// activated by the real lumload.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <mutex>

#include "app/pipeline/archive_download.h"
#include "app/pipeline/font_processing.h"
#include "tests/fontlib/lumcore_library.h"
#include "tests/pipeline/archive_server.h"
#include "tests/pipeline/pipeline_harness.h"

using namespace zandrel;
using test::Answer;
using test::PipelineHarness;

namespace {

// EndToEnd compares this and the two values below in full with the headers the server saw, so a
// change in what the downloader sends has to be made here too.
constexpr const char* kUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/87.0.4280.141 Safari/537.36";
constexpr const char* kAccept =
    "text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,image/apng,"
    "*/*;q=0.8,application/signed-exchange;v=b3;q=0.9";
constexpr const char* kAcceptLanguage = "zh-CN,zh;q=0.9";
// The one font expected from archives/cjk.zip; its name also shows that letters outside ASCII
// survive extraction.
constexpr const char* kCjkFont = "美咲ゴシック.ttf";

std::string archive(const std::string& name) {
    return test::readFile(test::testData(name));
}

// Events of the server and of the installation in one order.
class EventLog {
public:
    void add(const std::string& event) {
        const std::lock_guard guard(lock_);
        events_.push_back(event);
    }
    std::vector<std::string> events() const {
        const std::lock_guard guard(lock_);
        return events_;
    }

private:
    mutable std::mutex lock_;
    std::vector<std::string> events_;
};

// Runs before the helper library lists an extraction folder, on the download thread.
std::function<void(const std::string& folder)> beforeListing;

// Calls the hook, then hands the folder to the real library. As a plain function it carries no
// state, so the hook is a global. A test that uses it must set beforeListing first: an empty
// std::function throws, and an old hook refers to locals of a test that has ended.
const char* listingMeijuziti(const char* folder) {
    beforeListing(folder);
    return test::LumcoreLibrary::get().meijuziti(folder);
}

// What the helper library was asked to list: the files of an installation's staging folder
// in the harness's store, or the path of any other folder.
std::string listing(const PipelineHarness& harness, const std::string& folder) {
    if (folder.rfind(harness.storePath(".zandrel-staging-"), 0) != 0) {
        return folder;
    }
    std::string files = "staging:";
    for (const std::string& file : PipelineHarness::filesBelow(folder)) {
        files += " " + file;
    }
    return files;
}

constexpr const char* kFontsListing = "staging: a.ttf readme.txt sub/b.ttf";

std::set<long> threadsOf(const std::vector<test::ProgressRecord>& progress) {
    std::set<long> threads;
    for (const auto& record : progress) {
        threads.insert(record.thread);
    }
    return threads;
}

bool reached(const std::vector<test::ProgressRecord>& progress, int position) {
    for (const auto& record : progress) {
        if (record.position == position) {
            return true;
        }
    }
    return false;
}

}  // namespace

struct EndToEndCase {
    const char* fixture;
    const char* servedPath;
    const char* requested;  // as the page passes it; "%s" stands for "//127.0.0.1:<port>"
    const char* listed;     // what the helper library lists (listing())
};

void PrintTo(const EndToEndCase& c, std::ostream* out) {
    *out << c.fixture;
}

class EndToEnd : public testing::TestWithParam<EndToEndCase> {};

TEST_P(EndToEnd, StoresActivatesAndCleansUp) {
    const EndToEndCase& c = GetParam();
    PipelineHarness harness;
    test::ArchiveServer server;
    server.serve(c.servedPath, archive(c.fixture));
    std::vector<std::string> listed;
    beforeListing = [&](const std::string& folder) { listed.push_back(listing(harness, folder)); };
    auto context = harness.context();
    context.catalogueAddress = server.origin() + "/catalogue/";
    context.meijuziti = listingMeijuziti;
    pipeline::rg_KXZiTiChuLiLei processing(context);
    std::string requested = c.requested;
    if (const size_t origin = requested.find("%s"); origin != std::string::npos) {
        requested.replace(origin, 2, server.origin().substr(5));  // without "http:"
    }

    processing.QueueFontDownload(requested, "");
    processing.waitForWorkers();
    harness.waitForActivation();

    ASSERT_EQ(server.requests().size(), 1u);
    const test::SeenRequest seen = server.requests()[0];
    EXPECT_EQ(seen.path, c.servedPath);
    EXPECT_EQ(seen.range, "");
    EXPECT_EQ(seen.headers.at("User-Agent"), kUserAgent);
    EXPECT_EQ(seen.headers.at("Accept"), kAccept);
    EXPECT_EQ(seen.headers.at("Accept-Language"), kAcceptLanguage);

    // DejaVu Serif and DejaVu Sans Mono, flat, nothing else; the list went with lumload.
    EXPECT_EQ(PipelineHarness::entries(harness.programFolder() + "lianshiziti"),
              (std::set<std::string>{"a.ttf", "b.ttf"}));
    EXPECT_EQ(std::filesystem::file_size(harness.storePath("a.ttf")), 380660u);
    EXPECT_EQ(std::filesystem::file_size(harness.storePath("b.ttf")), 343140u);
    EXPECT_EQ(PipelineHarness::entries(harness.programFolder() + "donwtmp"),
              std::set<std::string>{});
    EXPECT_EQ(harness.activatedFiles(),
              (std::set<std::string>{harness.storePath("a.ttf"), harness.storePath("b.ttf")}));

    EXPECT_EQ(harness.showCount(), 1);
    const auto progress = harness.progress();
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(reached(progress, 100));
    EXPECT_EQ(progress.back().position, 0);
    EXPECT_EQ(threadsOf(progress).count(static_cast<long>(gettid())), 0u);
    EXPECT_EQ(listed, std::vector<std::string>{c.listed});
}

INSTANTIATE_TEST_SUITE_P(
    Pipeline, EndToEnd,
    testing::Values(
        // Without a scheme, as pages write it: read against the catalogue address.
        EndToEndCase{"archives/fonts.zip", "/f/fonts.zip", "%s/f/fonts.zip", kFontsListing},
        // The scheme in capitals.
        EndToEndCase{"archives/fonts.zip", "/F/fonts.zip", "HTTP:%s/F/fonts.zip", kFontsListing},
        // A path of the catalogue site, with a blank in the name.
        EndToEndCase{"pipeline-archives/fonts.rar", "/f/my fonts.rar", "/f/my fonts.rar",
                     kFontsListing},
        // The body's first bytes tell the format, not the name.
        EndToEndCase{"pipeline-archives/fonts.rar", "/f/fonts.zip", "/f/fonts.zip", kFontsListing},
        EndToEndCase{"archives/fonts.zip", "/f/fonts.rar", "/f/fonts.rar", kFontsListing}));

TEST(DownloadQueue, ServesQuickRequestsInOrderOnOneThread) {
    PipelineHarness harness;
    test::ArchiveServer server;
    const char* const fixtures[] = {"archives/fonts.zip", "archives/cjk.zip",
                                    "archives/traversal.zip"};
    const char* const listings[] = {kFontsListing, "staging: 日本語/美咲ゴシック.ttf",
                                    "staging: ok.ttf"};
    EventLog log;
    server.onRequest([&log](const std::string& path) { log.add("get " + path); });
    beforeListing = [&](const std::string& folder) {
        log.add("install " + listing(harness, folder));
    };
    for (const char* fixture : fixtures) {
        server.serve("/" + std::filesystem::path(fixture).filename().string(), archive(fixture));
    }
    // The first answer waits until all three are queued.
    server.holdFirst("/fonts.zip");
    auto context = harness.context();
    context.meijuziti = listingMeijuziti;
    pipeline::rg_KXZiTiChuLiLei processing(context);
    for (const char* fixture : fixtures) {
        processing.QueueFontDownload(
            server.origin() + "/" + std::filesystem::path(fixture).filename().string(), "x");
    }
    server.release();
    processing.waitForWorkers();
    harness.waitForActivation();

    std::vector<std::string> expected;
    for (size_t i = 0; i < 3; ++i) {
        expected.push_back("get /" + std::filesystem::path(fixtures[i]).filename().string());
        expected.push_back(std::string("install ") + listings[i]);
    }
    EXPECT_EQ(log.events(), expected);
    EXPECT_EQ(threadsOf(harness.progress()).size(), 1u) << "one download thread";
    EXPECT_EQ(PipelineHarness::entries(harness.programFolder() + "lianshiziti"),
              (std::set<std::string>{"a.ttf", "b.ttf", kCjkFont, "ok.ttf"}));
    EXPECT_EQ(harness.activatedFiles().size(), 4u);
    EXPECT_EQ(harness.showCount(), 3);
}

TEST(DownloadQueue, ARequestDuringTheLastInstallationJoinsTheBatch) {
    PipelineHarness harness;
    test::ArchiveServer server;
    server.serve("/fonts.zip", archive("archives/fonts.zip"));
    server.serve("/cjk.zip", archive("archives/cjk.zip"));
    EventLog log;
    server.onRequest([&log](const std::string& path) { log.add("get " + path); });
    auto context = harness.context();
    context.meijuziti = listingMeijuziti;
    pipeline::rg_KXZiTiChuLiLei processing(context);
    beforeListing = [&](const std::string& folder) {
        log.add("install " + listing(harness, folder));
        if (log.events().size() == 2) {
            processing.QueueFontDownload(server.origin() + "/cjk.zip", "");
        }
    };
    processing.QueueFontDownload(server.origin() + "/fonts.zip", "");
    processing.waitForWorkers();
    harness.waitForActivation();

    EXPECT_EQ(log.events(), (std::vector<std::string>{
                                "get /fonts.zip", std::string("install ") + kFontsListing,
                                "get /cjk.zip", "install staging: 日本語/美咲ゴシック.ttf"}));
    EXPECT_EQ(threadsOf(harness.progress()).size(), 1u) << "served by the same batch";
    EXPECT_EQ(harness.activatedFiles(),
              (std::set<std::string>{harness.storePath("a.ttf"), harness.storePath("b.ttf"),
                                     harness.storePath(kCjkFont)}));
}

// A case names only what differs from the defaults. Designated initializers have to follow the
// order of the fields, so moving a field can break the cases.
struct FaultCase {
    // Also the suffix of the test's name, so it has to be unique and made of letters and digits.
    const char* name;
    Answer answer = Answer::Normal;
    const char* fixture = "archives/fonts.zip";
    long long partialBytes = -1;    // of the archive in the work folder beforehand; -1 none
    bool garbagePartial = false;    // the partial file holds other bytes than the archive's start
    bool validator = false;         // the server's validator is kept beside the partial file
    long long completeLength = -1;  // what a 416 names; -1: the archive's size
    int rounds = 1;              // how often the archive is requested, each in a batch of its own
    const char* lastRange = "";  // the Range header of the last request; "*" the half size
    bool installed = false;
    long long leftBytes = -1;  // what stays in the work folder under the archive's name; -1 none
    // Whether the faulty archive itself gets to 100, which needs an announced size and a transfer
    // that reaches the end.
    bool showsProgress = false;
};

void PrintTo(const FaultCase& c, std::ostream* out) {
    *out << c.name;
}

class Faults : public testing::TestWithParam<FaultCase> {};

// Each case: the faulty archive, then a good one; the queue must go on, and the work
// folder keeps at most a true start of the archive.
TEST_P(Faults, NeverStickAndKeepNoCorruptArchive) {
    const FaultCase& c = GetParam();
    PipelineHarness harness;
    test::ArchiveServer server;
    const std::string body = archive(c.fixture);
    const std::string fileName = std::filesystem::path(c.fixture).filename().string();
    server.serve("/bad/" + fileName, body, c.answer,
                 c.completeLength < 0 ? static_cast<long long>(body.size()) : c.completeLength);
    server.serve("/good/cjk.zip", archive("archives/cjk.zip"));
    if (c.partialBytes >= 0) {
        const std::string garbage(static_cast<size_t>(c.partialBytes), 'Z');
        test::writeFile(harness.workPath(fileName),
                        c.garbagePartial ? garbage : body.substr(0, c.partialBytes));
        if (c.validator) {
            // The tag is that of the true archive even beside garbage, so in that case the bytes
            // alone tell that the partial file is wrong.
            test::writeFile(pipeline::resumeValidatorPath(harness.workPath(fileName)),
                            test::ArchiveServer::etagOf(body));
        }
    }
    pipeline::rg_KXZiTiChuLiLei processing(harness.context(std::chrono::seconds(1)));
    for (int round = 0; round < c.rounds; ++round) {
        processing.QueueFontDownload(server.origin() + "/bad/" + fileName, "");
        // For the Silent answer nothing releases the server before its destructor, so this returns
        // only if the download gives up by itself.
        processing.waitForWorkers();
        // Whatever stays is the archive's own start.
        const std::string left = test::readFile(harness.workPath(fileName));
        EXPECT_EQ(left, body.substr(0, left.size())) << "round " << round;
    }
    processing.QueueFontDownload(server.origin() + "/good/cjk.zip", "");
    processing.waitForWorkers();
    harness.waitForActivation();

    const auto requests = server.requests();
    // One request per round and one for the good archive: a download that asked again by itself
    // would fail here. It also makes sure that the element before the last exists.
    ASSERT_EQ(requests.size(), static_cast<size_t>(c.rounds) + 1);
    // The same rounding down as in answerHalf, so an odd size agrees too; 415860 bytes give
    // "bytes=207930-".
    const std::string halfRange = "bytes=" + std::to_string(body.size() / 2) + "-";
    EXPECT_EQ(requests[requests.size() - 2].range,
              std::string(c.lastRange) == "*" ? halfRange : std::string(c.lastRange));
    const auto stored = PipelineHarness::entries(harness.programFolder() + "lianshiziti");
    EXPECT_EQ(stored.count("a.ttf"), c.installed ? 1u : 0u);
    EXPECT_EQ(stored.count(kCjkFont), 1u) << "the queue went on";
    if (c.installed) {
        EXPECT_EQ(std::filesystem::file_size(harness.storePath("a.ttf")), 380660u);
    }
    const std::set<std::string> left =
        c.leftBytes < 0 ? std::set<std::string>{} : std::set<std::string>{fileName};
    // The whole folder is compared, so a validator file or an extraction folder left behind fails
    // too.
    EXPECT_EQ(PipelineHarness::entries(harness.programFolder() + "donwtmp"), left);
    if (c.leftBytes >= 0) {
        EXPECT_EQ(std::filesystem::file_size(harness.workPath(fileName)),
                  static_cast<uintmax_t>(c.leftBytes));
    }
    // The good archive's progress reaches 100 in every case; the bad one's only with a size.
    const auto progress = harness.progress();
    // A download cut off at half does not count, so DroppedMidwayThenResumed still comes to 2: one
    // for its second round and one for the good archive.
    int hundreds = 0;
    for (const auto& record : progress) {
        hundreds += record.position == 100 ? 1 : 0;
    }
    EXPECT_EQ(hundreds, c.showsProgress ? 2 : 1);
}

// WholeFileForARange asks for the rest and gets everything, which must replace the 1000 bytes and
// not follow them. GarbagePartialStartsOver expects no Range header, so the bytes on disk have to
// be judged before the request is sent. The two 416 cases differ in the length named: where it
// equals the 415860 bytes on disk, the file is complete and installed as it is, without progress;
// where it is 1000, the partial file goes and nothing is installed.
INSTANTIATE_TEST_SUITE_P(
    Pipeline, Faults,
    testing::Values(
        FaultCase{.name = "NoSizeAnnounced", .answer = Answer::NoSize, .installed = true},
        FaultCase{.name = "DroppedMidwayThenResumed",
                  .answer = Answer::DropHalfwayOnce,
                  .rounds = 2,
                  .lastRange = "*",
                  .installed = true,
                  .showsProgress = true},
        FaultCase{.name = "NotFoundWithABody", .answer = Answer::NotFound},
        FaultCase{.name = "WholeFileForARange",
                  .answer = Answer::WholeToRanges,
                  .fixture = "pipeline-archives/fonts.rar",
                  .partialBytes = 1000,
                  .validator = true,
                  .lastRange = "bytes=1000-",
                  .installed = true,
                  .showsProgress = true},
        FaultCase{.name = "SilentServer", .answer = Answer::Silent},
        FaultCase{.name = "ResumedFrom1000Bytes",
                  .partialBytes = 1000,
                  .validator = true,
                  .lastRange = "bytes=1000-",
                  .installed = true,
                  .showsProgress = true},
        // Without the server's validator a partial file cannot be known to be this file's.
        FaultCase{.name = "PartialWithoutValidatorStartsOver",
                  .partialBytes = 1000,
                  .installed = true,
                  .showsProgress = true},
        FaultCase{.name = "GarbagePartialStartsOver",
                  .fixture = "pipeline-archives/fonts.rar",
                  .partialBytes = 1000,
                  .garbagePartial = true,
                  .validator = true,
                  .installed = true,
                  .showsProgress = true},
        FaultCase{.name = "CompleteFileAnswered416",
                  .answer = Answer::RangeNotSatisfiable,
                  .partialBytes = 415860,
                  .validator = true,
                  .lastRange = "bytes=415860-",
                  .installed = true},
        FaultCase{.name = "416ForAnotherLength",
                  .answer = Answer::RangeNotSatisfiable,
                  .partialBytes = 415860,
                  .validator = true,
                  .completeLength = 1000,
                  .lastRange = "bytes=415860-"}),
    [](const testing::TestParamInfo<FaultCase>& param) { return std::string(param.param.name); });

struct PoisonCase {
    const char* name;
    Answer answer;
    const char* firstFixture = nullptr;  // what the first request gets; null: firstText
    const char* firstText = nullptr;
    // Sent with whole answers; a half goes out under the archive type, so the Changed cases leave
    // this empty.
    const char* firstType = "";
    bool keptAfterFirst = false;  // a file stays under the archive's name after the first request
    // The last round installs; each one before it must leave the store empty.
    int rounds = 2;               // requests until the archive is installed
};

void PrintTo(const PoisonCase& c, std::ostream* out) {
    *out << c.name;
}

class Poison : public testing::TestWithParam<PoisonCase> {};

// An answer that is not this archive, or not the same archive, must never stay as the
// start of the file that later requests resume: a correct request afterwards installs.
TEST_P(Poison, ANameIsNeverPoisoned) {
    const PoisonCase& c = GetParam();
    PipelineHarness harness;
    test::ArchiveServer server;
    const std::string body = archive("archives/fonts.zip");
    server.serve("/fonts.zip", body, c.answer);
    // One of the two has to be given, as a std::string cannot be made from a null pointer.
    server.serveFirst("/fonts.zip", c.firstFixture ? archive(c.firstFixture) : c.firstText,
                      c.firstType);
    pipeline::rg_KXZiTiChuLiLei processing(harness.context(std::chrono::seconds(5)));

    for (int round = 1; round <= c.rounds; ++round) {
        processing.QueueFontDownload(server.origin() + "/fonts.zip", "");
        processing.waitForWorkers();
        harness.waitForActivation();
        const auto stored = PipelineHarness::entries(harness.programFolder() + "lianshiziti");
        if (round < c.rounds) {
            EXPECT_EQ(stored, std::set<std::string>{}) << "round " << round;
        }
        if (round == 1) {
            EXPECT_EQ(test::pathExists(harness.workPath("fonts.zip")), c.keptAfterFirst);
        }
    }
    EXPECT_EQ(server.requests().size(), static_cast<size_t>(c.rounds));
    EXPECT_EQ(PipelineHarness::entries(harness.programFolder() + "lianshiziti"),
              (std::set<std::string>{"a.ttf", "b.ttf"}));
    EXPECT_EQ(std::filesystem::file_size(harness.storePath("a.ttf")), 380660u);
    EXPECT_EQ(PipelineHarness::entries(harness.programFolder() + "donwtmp"),
              std::set<std::string>{});
}

constexpr const char* kSoft404 = "<html><body><h1>Not Found</h1></body></html>";
// Begins like a ZIP file, so the first bytes pass for an archive and only extraction can show that
// it is none. The blank after \x04 also ends the escape.
constexpr const char* kNotAnArchive = "PK\x03\x04 is all there is";

// The two Soft404 cases send the same page, the second under the archive type, so the type alone
// cannot give it away. In ChangedArchive the first request leaves half of cjk.zip; an If-Range
// with its tag then gets the whole of fonts.zip, so the second round installs. In
// ChangedArchiveIfRangeIgnored the second answer is a range of fonts.zip that does not fit the
// half on disk; that round must install nothing and clear the way for the third.
INSTANTIATE_TEST_SUITE_P(
    Pipeline, Poison,
    testing::Values(
        // An error page answered with 200.
        PoisonCase{.name = "Soft404",
                   .answer = Answer::FirstWholeThenNormal,
                   .firstText = kSoft404,
                   .firstType = "text/html"},
        PoisonCase{.name = "Soft404AsArchiveType",
                   .answer = Answer::FirstWholeThenNormal,
                   .firstText = kSoft404,
                   .firstType = "application/octet-stream"},
        // Complete but not extractable: removed, so the next request fetches it afresh.
        PoisonCase{.name = "BrokenArchive",
                   .answer = Answer::FirstWholeThenNormal,
                   .firstText = kNotAnArchive,
                   .firstType = "application/zip"},
        // Changed between the partial download and its resumption.
        PoisonCase{.name = "ChangedArchive",
                   .answer = Answer::FirstHalfThenNormal,
                   .firstFixture = "archives/cjk.zip",
                   .keptAfterFirst = true},
        PoisonCase{.name = "ChangedArchiveIfRangeIgnored",
                   .answer = Answer::FirstHalfThenRangesOfTheNew,
                   .firstFixture = "archives/cjk.zip",
                   .keptAfterFirst = true,
                   .rounds = 3}),
    [](const testing::TestParamInfo<PoisonCase>& param) { return std::string(param.param.name); });

// Stops a batch in the middle of a transfer that has no end of its own, then queues another
// address, which must not reach the server.
TEST(DownloadQueue, StopEndsTheTransferAndRefusesNewWork) {
    PipelineHarness harness;
    test::ArchiveServer server;
    server.serve("/fonts.zip", archive("archives/fonts.zip"), Answer::Silent);
    server.serve("/cjk.zip", archive("archives/cjk.zip"));
    std::promise<void> asked;
    // A promise can be set once; a second request would throw here.
    server.onRequest([&asked](const std::string&) { asked.set_value(); });
    pipeline::rg_KXZiTiChuLiLei processing(harness.context());
    processing.QueueFontDownload(server.origin() + "/fonts.zip", "");
    // Waits until the request has reached the server, so that stopWorkers() meets a running
    // transfer and not a queued one.
    asked.get_future().wait();

    processing.stopWorkers();
    processing.waitForWorkers();  // returns although the server never answers
    processing.QueueFontDownload(server.origin() + "/cjk.zip", "");
    processing.waitForWorkers();

    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(PipelineHarness::entries(harness.programFolder() + "donwtmp"),
              std::set<std::string>{});
    EXPECT_EQ(PipelineHarness::entries(harness.programFolder() + "lianshiziti"),
              std::set<std::string>{});
}

// The page names the address: nothing but HTTP and HTTPS is fetched, so no local file is
// read and no other protocol carries the page's bytes to a local service.
TEST(QueueFontDownload, FetchesOnlyWebAddresses) {
    PipelineHarness harness;
    test::ArchiveServer server;
    server.serve("/fonts.zip", archive("archives/fonts.zip"));
    pipeline::rg_KXZiTiChuLiLei processing(harness.context());

    // Names a real archive on disk, so an empty store shows a refusal and not a missing file.
    processing.QueueFontDownload("file://" + test::testData("archives/fonts.zip"), "");
    // substr(7) drops the scheme and its slashes and leaves host and port. Sent as gopher text,
    // the decoded path would read as a plain HTTP request for fonts.zip, and the server would
    // record it.
    processing.QueueFontDownload(
        "gopher://" + server.origin().substr(7) + "/_GET%20/fonts.zip%20HTTP/1.0%0D%0A%0D%0A", "");
    processing.waitForWorkers();

    EXPECT_EQ(server.requests().size(), 0u);
    EXPECT_EQ(PipelineHarness::entries(harness.programFolder() + "donwtmp"),
              std::set<std::string>{});
    EXPECT_EQ(PipelineHarness::entries(harness.programFolder() + "lianshiziti"),
              std::set<std::string>{});
}
