// Page calls per second: a worker thread pushes N RunPageCall("vudiviv.zitishow", {name, path})
// calls to the main window's catalogue view, and the time runs until the page has counted all
// of them. The window runs in the toolkit's own main loop, as in lumvane, so the main thread
// owns the main context throughout. Needs a display: run through tests/support/with-desktop.sh.
// --batched measures, on the same window and page, a delivery that keeps one drain pending at
// a time and hands each drain's calls to the page as one script, for comparison.
// Usage: page_calls_bench [--batched] [CALLS [ROUNDS]]

#include <gtk/gtk.h>
#include <httplib.h>
#include <sys/stat.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/main_window.h"
#include "app/shell/page_bridge.h"
#include "app/shell/page_call.h"
#include "common/path_join.h"
#include "common/tree_delete.h"
#include "platform/forms.h"
#include "tests/shell/catalogue_web_view.h"
#include "tests/support/page_script.h"

using namespace zandrel;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kDefaultCalls = 100000;
constexpr int kDefaultRounds = 7;
// Also the grain of the results: the end of a round is noticed at the first answer after it, so a
// time can be some 10 ms too long, plus the page's time to answer.
constexpr guint kPollMilliseconds = 10;
// Holds for the wait for the page and then for each round anew. Step() prints its count() as
// minutes, so the unit has to stay minutes.
constexpr auto kRoundLimit = std::chrono::minutes(5);
// Bounds one script's size (about 100 bytes a call) in the batched delivery.
constexpr size_t kCallsPerScript = 1000;

// Counts the calls, counts those that arrive out of their turn (each name ends in "#" and
// the call's number) and keeps the last one's texts, to check they arrive unchanged.
constexpr const char* kPage = R"(<!doctype html><html lang="zh-CN"><meta charset="utf-8">
<title>字体管理</title><body><p id="count">0</p><script>
window.count = 0;
window.misplaced = 0;
window.last = '';
window.vudiviv = {
  zitishow: function (name, path) {
    if (Number(name.slice(name.lastIndexOf('#') + 1)) !== window.count) {
      window.misplaced++;
    }
    window.count++;
    window.last = name + '|' + path;
  }
};
</script></body></html>)";

// What an inventory of the font store hands to the page: a font's name and its file.
std::vector<std::vector<std::string>> realisticArguments(const std::string& store) {
    // These are only texts for the calls; nothing here opens the files. Call i takes entry i
    // modulo the list's length, so names with Chinese characters, blanks and dots keep
    // alternating.
    const char* fonts[][2] = {
        {"思源黑体 CN Bold", "SourceHanSansCN-Bold.otf"},
        {"思源宋体 CN Regular", "SourceHanSerifCN-Regular.otf"},
        {"站酷快乐体", "站酷快乐体2016修订版.ttf"},
        {"站酷高端黑", "zcool-gdh.ttf"},
        {"庞门正道标题体", "庞门正道标题体免费版.ttf"},
        {"阿里巴巴普惠体 2.0 55 Regular", "AlibabaPuHuiTi-2-55-Regular.ttf"},
        {"霞鹜文楷 Light", "LXGWWenKai-Light.ttf"},
        {"得意黑 Italic", "SmileySans-Oblique.ttf"},
        {"优设标题黑", "优设标题黑.ttf"},
        {"杨任东竹石体-Heavy", "杨任东竹石体-Heavy.ttf"},
        {"江城圆体 500W", "JiangChengYuanTi-500W.ttf"},
        {"钉钉进步体", "DingTalk JinBuTi.ttf"},
        {"鸿蒙黑体 Medium", "HarmonyOS_Sans_SC_Medium.ttf"},
        {"OPPO Sans 4.0", "OPPOSans4.0.ttc"},
    };
    std::vector<std::vector<std::string>> arguments;
    for (const auto& font : fonts) {
        arguments.push_back({font[0], joinPath(store, font[1])});
    }
    return arguments;
}

// Private XDG folders and program folder, so nothing touches the real user's.
class TempFolders {
public:
    // Has to run before the toolkit starts, because GLib keeps the folders it reads from these
    // variables on first use.
    TempFolders() {
        std::string pattern = "/tmp/zandrel-page-calls-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        root_ = pattern;
        for (const auto& [variable, name] : {std::pair{"HOME", "home"},
                                             {"XDG_CONFIG_HOME", "config"},
                                             {"XDG_DATA_HOME", "data"},
                                             {"XDG_CACHE_HOME", "cache"},
                                             {"XDG_RUNTIME_DIR", "runtime"}}) {
            setenv(variable, make(name).c_str(), 1);
        }
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        program_ = make("program") + "/";
    }
    ~TempFolders() { deleteTree(root_); }
    // A copy would delete the same tree a second time, while the other object still uses it.
    TempFolders(const TempFolders&) = delete;
    TempFolders& operator=(const TempFolders&) = delete;

    const std::string& program() const { return program_; }

private:
    std::string make(const std::string& name) const {
        const std::string path = joinPath(root_, name);
        // Owner-only, as the XDG rules ask of the runtime folder; the umask can only narrow it.
        mkdir(path.c_str(), 0700);
        return path;
    }

    std::string root_;
    std::string program_;
};

class CatalogueServer {
public:
    CatalogueServer() {
        server_.Get("/ziti", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(kPage, "text/html; charset=utf-8");
        });
        // The port is bound before the thread starts, so base() is right as soon as the
        // constructor is done.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~CatalogueServer() {
        // stop() makes listen_after_bind() return; without it the join would wait forever.
        server_.stop();
        thread_.join();
    }
    CatalogueServer(const CatalogueServer&) = delete;
    CatalogueServer& operator=(const CatalogueServer&) = delete;

    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

// Reads one figure of this process. The key includes its colon: for "VmHWM:" and the line "VmHWM:
// 153600 kB" the result is 153600. A key that is not found gives 0.
long statusKib(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0) {
            return std::atol(line.c_str() + std::string(key).size());
        }
    }
    return 0;
}

bool hasChildren() {
    std::error_code ec;
    // Linux lists a child under the thread that started it, so the threads are looked through one
    // by one, not just the main one. A list that cannot be opened counts as no children.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream children(task.path() / "children");
        std::string pid;
        if (children >> pid) {
            return true;
        }
    }
    return false;
}

double milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// The batched delivery: a source is attached only when the queue was empty, always as a source
// (never run on the calling thread), and each call is wrapped so that one that throws does not
// stop the ones after it.
class BatchedCalls {
public:
    explicit BatchedCalls(WebKitWebView* view) : view_(view) {}
    // Takes away a drain that is still waiting, which would otherwise run on a destroyed object.
    ~BatchedCalls() { g_idle_remove_by_data(this); }
    BatchedCalls(const BatchedCalls&) = delete;
    BatchedCalls& operator=(const BatchedCalls&) = delete;

    void Push(const std::string& function, const std::vector<std::string>& args) {
        // A call as script text: the texts quoted as the bridge quotes them (a JSON string
        // is a script string literal too).
        std::string call = function + "(";
        for (size_t i = 0; i < args.size(); ++i) {
            call += (i > 0 ? "," : "") + shell::quoteScriptText(args[i]);
        }
        call += ")";
        bool schedule = false;
        {
            std::lock_guard guard(lock_);
            queue_.push_back(std::move(call));
            schedule = !scheduled_;
            scheduled_ = true;
        }
        if (schedule) {
            g_idle_add(drain, this);
        }
    }

private:
    static gboolean drain(gpointer data) {
        auto* self = static_cast<BatchedCalls*>(data);
        std::deque<std::string> calls;
        {
            std::lock_guard guard(self->lock_);
            // The swap empties the queue in one step, so pushing can go on while the scripts are
            // built. The flag has to fall under the same lock: were it cleared later, a call
            // pushed in between would lie in the queue with no drain to come.
            calls.swap(self->queue_);
            self->scheduled_ = false;
        }
        std::string script;
        size_t inScript = 0;
        for (const std::string& call : calls) {
            script += "try{" + call + "}catch(e){}\n";
            // A drain of 2500 calls goes out as scripts of 1000, 1000 and 500 calls; the rest is
            // sent after the loop.
            if (++inScript == kCallsPerScript) {
                self->evaluate(script);
                script.clear();
                inScript = 0;
            }
        }
        if (!script.empty()) {
            self->evaluate(script);
        }
        return G_SOURCE_REMOVE;
    }

    void evaluate(const std::string& script) {
        // No callback is given: the drain does not wait for the script, and the page's own counter
        // tells when the calls have arrived.
        webkit_web_view_evaluate_javascript(view_, script.c_str(),
                                            static_cast<gssize>(script.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
    }

    WebKitWebView* view_;
    std::mutex lock_;
    std::deque<std::string> queue_;
    bool scheduled_ = false;
};

// Drives the rounds from a timer on the main loop: one page evaluation in flight at a time.
class Bench {
public:
    Bench(shell::rg_WoDeZhuChuangKou& window, WebKitWebView* view,
          std::vector<std::vector<std::string>> arguments, int calls, int rounds, bool batched)
        : window_(window),
          view_(view),
          batched_(batched ? std::make_unique<BatchedCalls>(view) : nullptr),
          arguments_(std::move(arguments)),
          calls_(calls),
          rounds_(rounds) {}

    // Blocks in the main loop until Finish() ends it. The rounds themselves are driven by the poll
    // timer and the answers it brings.
    bool run() {
        started_ = Clock::now();
        poller_ = g_timeout_add(kPollMilliseconds, poll, this);
        forms::Form::runMainLoop();
        // A round that failed leaves its thread unjoined, and destroying a joinable std::thread
        // ends the program.
        if (worker_.joinable()) {
            worker_.join();
        }
        return failed_.empty();
    }
    const std::string& failure() const { return failed_; }
    const std::vector<double>& rates() const { return rates_; }

private:
    static gboolean poll(gpointer data) {
        auto* self = static_cast<Bench*>(data);
        // A tick that finds a question still unanswered does nothing. With an answer that takes 35
        // ms, about three ticks pass unused instead of piling up in a busy page.
        if (!self->evaluating_) {
            self->evaluating_ = true;
            webkit_web_view_evaluate_javascript(self->view_, "String(window.count)", -1, nullptr,
                                                nullptr, nullptr, answered, self);
        }
        return G_SOURCE_CONTINUE;
    }

    static void answered(GObject* source, GAsyncResult* result, gpointer data) {
        auto* self = static_cast<Bench*>(data);
        self->evaluating_ = false;
        JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        // Before the page has defined its counter the answer is an error or "undefined".
        long count = -1;
        // An error comes as null and "undefined" starts with no digit. Both leave -1, which Step()
        // takes neither for a ready page nor for progress.
        if (value != nullptr) {
            gchar* text = jsc_value_to_string(value);
            if (g_ascii_isdigit(text[0])) {
                count = std::atol(text);
            }
            g_free(text);
            g_object_unref(value);
        }
        self->Step(count);
    }

    void Step(long count) {
        // An answer can still come in after Finish(), for a question asked before it.
        if (done_) {
            return;
        }
        if (round_ < 0) {
            // Only a count of 0 shows that the page is there and has its counter.
            if (count == 0) {
                StartRound();
            } else if (Clock::now() - started_ > kRoundLimit) {
                Fail("the page did not define its counter");
            }
            return;
        }
        // The page's counter runs on through the rounds, so the target grows: with 100000 calls,
        // round_ 2 waits for 300000. The product is made in long because it can exceed an int.
        const long target = static_cast<long>(calls_) * (round_ + 1);
        if (count >= target) {
            FinishRound(count, target);
        } else if (Clock::now() - started_ > kRoundLimit) {
            Fail("the page counted " + std::to_string(count) + " of " + std::to_string(target) +
                 " calls in " + std::to_string(kRoundLimit.count()) + " minutes");
        }
    }

    void StartRound() {
        if (worker_.joinable()) {
            worker_.join();
        }
        ++round_;
        started_ = Clock::now();
        worker_ = std::thread([this] {
            for (int i = 0; i < calls_; ++i) {
                auto args = arguments_[i % arguments_.size()];
                args[0] += "#" + std::to_string(static_cast<long>(calls_) * round_ + i);
                if (batched_) {
                    batched_->Push("vudiviv.zitishow", args);
                } else {
                    window_.view()->bridge().RunPageCall("vudiviv.zitishow", args);
                }
            }
            pushed_ = Clock::now();
        });
    }

    void FinishRound(long count, long target) {
        // Taken first, so that the join and the checks below do not count as delivery time.
        const auto counted = Clock::now();
        worker_.join();
        // Step() lets a count above the target through as well; calls that arrived twice end here
        // as a failure.
        if (count != target) {
            Fail("the page counted " + std::to_string(count) + " calls, not " +
                 std::to_string(target));
            return;
        }
        // With 100000 calls and the 14 fonts, 99999 % 14 is 11, so the first round expects "0|",
        // the twelfth font's name with "#99999", "|" and that font's path.
        const auto& last = arguments_[(calls_ - 1) % arguments_.size()];
        LastArrived("0|" + last[0] + "#" + std::to_string(target - 1) + "|" + last[1]);
        // LastArrived() reports a wrong answer through Fail(), which sets done_; such a round adds
        // no rate.
        if (done_) {
            return;
        }
        // 100000 calls counted after 2000 ms make 50000 calls/s.
        const double seconds = milliseconds(counted - started_) / 1000;
        rates_.push_back(calls_ / seconds);
        std::printf(
            "round %d: pushed in %7.0f ms, counted in %7.0f ms: %9.0f calls/s  "
            "(peak RSS of this process %ld MiB)\n",
            round_ + 1, milliseconds(pushed_ - started_), seconds * 1000, calls_ / seconds,
            statusKib("VmHWM:") / 1024);
        std::fflush(stdout);
        if (round_ + 1 == rounds_) {
            Finish();
        } else {
            StartRound();
        }
    }

    // The number of calls out of turn and the last call's texts, read back from the page (a
    // blocking look, after the count).
    void LastArrived(const std::string& expected) {
        const std::string answer = test::evaluate(view_, "window.misplaced + '|' + window.last");
        if (answer != expected) {
            Fail("the page answered \"" + answer + "\" (calls out of turn|last call), not \"" +
                 expected + "\"");
        }
    }

    void Fail(const std::string& text) {
        failed_ = text;
        Finish();
    }

    void Finish() {
        if (done_) {
            return;
        }
        done_ = true;
        // poll() asks to be called again each time, so the timer has to be removed here.
        g_source_remove(poller_);
        batched_.reset();
        forms::Form::quitMainLoop();
    }

    shell::rg_WoDeZhuChuangKou& window_;
    WebKitWebView* view_;
    std::unique_ptr<BatchedCalls> batched_;
    std::vector<std::vector<std::string>> arguments_;
    int calls_;
    int rounds_;
    // Below 0 while the page is awaited, then the running round counted from 0.
    int round_ = -1;
    guint poller_ = 0;
    bool evaluating_ = false;
    bool done_ = false;
    // Start of the wait for the page at first, then of the running round; the time limit is
    // measured from it too.
    Clock::time_point started_;
    Clock::time_point pushed_;
    std::thread worker_;
    std::vector<double> rates_;
    // Empty means passed: run() derives its result from it.
    std::string failed_;
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // The flag may stand anywhere and is taken out, so the numbers keep their places: "5000
    // --batched 3" means 5000 calls and 3 rounds.
    const auto flag = std::find(args.begin(), args.end(), "--batched");
    const bool batched = flag != args.end();
    if (batched) {
        args.erase(flag);
    }
    const int calls = args.size() > 0 ? std::atoi(args[0].c_str()) : kDefaultCalls;
    const int rounds = args.size() > 1 ? std::atoi(args[1].c_str()) : kDefaultRounds;
    if (calls <= 0 || rounds <= 0 || args.size() > 2) {
        std::fprintf(stderr, "usage: page_calls_bench [--batched] [CALLS [ROUNDS]]\n");
        return 2;
    }
    // Declared first, so it is set up before the toolkit reads the environment and deleted after
    // the server has stopped.
    TempFolders folders;
    if (!forms::initToolkit()) {
        std::fprintf(stderr, "needs a display: run through tests/support/with-desktop.sh\n");
        return 1;
    }
    CatalogueServer server;
    // Set before the window is created, so that the window can find this server instead of another
    // catalogue.
    setenv("ZANDREL_CATALOGUE_URL", server.base().c_str(), 1);

    double load[3] = {};
    getloadavg(load, 3);
    std::printf(
        "%d calls of vudiviv.zitishow(name, path) from one worker thread, %d rounds, %s; "
        "load average %.2f %.2f %.2f\n",
        calls, rounds, batched ? "batched delivery" : "RunPageCall", load[0], load[1], load[2]);

    auto window = std::make_unique<shell::rg_WoDeZhuChuangKou>(folders.program());
    window->create();
    WebKitWebView* view = test::webViewOf(*window);
    if (view == nullptr) {
        std::fprintf(stderr, "the main window has no web view\n");
        return 1;
    }
    auto bench = std::make_unique<Bench>(*window, view,
                                         realisticArguments(folders.program() + "lianshiziti"),
                                         calls, rounds, batched);
    const bool passed = bench->run();
    // The window goes before the bench, whose address a pending answer may still carry. From here
    // on only failure() and rates() of the bench are used.
    window.reset();
    // The web processes write into the temporary folders until they end.
    const auto giveUp = Clock::now() + std::chrono::seconds(10);
    // The main loop is kept running so that the ends of the processes can be handled. After 10 s
    // the program goes on regardless.
    while (hasChildren() && Clock::now() < giveUp) {
        if (!g_main_context_iteration(nullptr, FALSE)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    if (!passed) {
        std::fprintf(stderr, "failed: %s\n", bench->failure().c_str());
        return 1;
    }
    std::vector<double> rates = bench->rates();
    std::sort(rates.begin(), rates.end());
    const size_t middle = rates.size() / 2;
    // Needs the sorted list. With an even number of rounds it is the mean of the middle two: 40,
    // 50, 60 and 70 give 55.
    const double median =
        rates.size() % 2 == 1 ? rates[middle] : (rates[middle - 1] + rates[middle]) / 2;
    getloadavg(load, 3);
    std::printf("calls/s min %.0f median %.0f max %.0f; load average %.2f %.2f %.2f\n",
                rates.front(), median, rates.back(), load[0], load[1], load[2]);
    return 0;
}
