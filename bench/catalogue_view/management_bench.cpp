// The font-management page of the bundled catalogue with many store fonts, in lumvane's own
// start-up object and main window (bound helper library, pipeline, catalogue view): the tab
// is opened as a user opens it, the inventory lists the store to the page, and the page
// measures itself: the longest stretch its main thread is kept from a zero-delay timer, the
// time to the first painted rows and to the whole list, and the time a typed filter and its
// clearing take to be painted. Then the web process's memory, which must stay the same over
// many visits. No peer: there is none.
// Needs a display: tests/support/with-desktop.sh build/bench/catalogue_view/management_bench
// Usage: management_bench [FONTS [ROUNDS]]   (default 10000 fonts, 7 rounds after a warm-up)

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support/lumvane_folders.h"
#include "bench/support/rounds.h"
#include "bench/support/started_lumvane.h"
#include "platform/forms.h"
#include "tests/support/page_script.h"

using namespace zandrel;

namespace {

constexpr const char* kFilterText = "1234";
// Visits of the page in all, counting the warm-up: its memory must not grow with them.
constexpr size_t kVisits = 20;

// Measures the management page from inside; filled in window.__bench. It follows
// window.__benchTarget, the count that makes the whole list: known before the page asks for
// the list, since a list that is complete before the bench first looks changes no more.
constexpr const char* kProbe = R"(
(function () {
  var bench = window.__bench = { maxGap: 0, asked: -1, firstRow: -1, full: -1, count: 0,
                                 handlerMs: 0, stretches: [],
                                 target: window.__benchTarget };
  var last = performance.now();
  function beat() {
    var now = performance.now();
    bench.maxGap = Math.max(bench.maxGap, now - last);
    if (now - last > 50 && bench.asked >= 0) {
      bench.stretches.push(Math.round(now - last) + ' ms ending at ' +
                           Math.round(now - bench.asked) + ' ms with ' + bench.count + ' rows');
    }
    last = now;
    if (!bench.stopped) {
      setTimeout(beat, 0);
    }
  }
  setTimeout(beat, 0);
  document.addEventListener('DOMContentLoaded', function () {
    var rows = document.querySelector('[data-rows]');
    var count = document.querySelector('[data-row-count]');
    if (!rows || !count) {
      return;
    }
    // site.js has asked for the list by now: it runs at the end of the body.
    bench.asked = performance.now();
    bench.maxGap = 0;
    last = bench.asked;
    // The page's own time in the calls the program makes.
    var handler = window.vudiviv.zitishow;
    // Calls that come in one task (one script of the program's): how many scripts, and the
    // longest one's calls and time.
    var task = null;
    bench.scripts = 0;
    bench.longestScript = '';
    var longest = -1;
    window.vudiviv.zitishow = function (name, path) {
      var start = performance.now();
      if (!task) {
        task = { start: start, calls: 0 };
        Promise.resolve().then(function () {
          var ms = performance.now() - task.start;
          bench.scripts++;
          if (ms > longest) {
            longest = ms;
            bench.longestScript = task.calls + ' calls in ' + Math.round(ms) + ' ms';
          }
          task = null;
        });
      }
      task.calls++;
      handler(name, path);
      bench.handlerMs += performance.now() - start;
    };
    new MutationObserver(function () {
      if (bench.firstRow < 0 && rows.firstElementChild) {
        bench.firstRow = 0;
        requestAnimationFrame(function () { bench.firstRow = performance.now(); });
      }
    }).observe(rows, { childList: true });
    new MutationObserver(function () {
      bench.count = Number(count.textContent);
      if (bench.count >= bench.target && bench.full < 0) {
        bench.full = 0;
        requestAnimationFrame(function () { bench.full = performance.now(); });
      }
    }).observe(count, { childList: true, characterData: true, subtree: true });
  });
  // The time from a change of the filter to the next painted frame.
  bench.filterMs = function (text) {
    var filter = document.querySelector('[data-row-filter]');
    var start = performance.now();
    filter.value = text;
    filter.dispatchEvent(new Event('input', { bubbles: true }));
    return new Promise(function (resolve) {
      requestAnimationFrame(function () {
        setTimeout(function () { resolve(performance.now() - start); }, 0);
      });
    });
  };
})();
)";

// Runs a script (an async function body) in the page and returns its answer as text.
std::string evaluate(WebKitWebView* view, const std::string& body) {
    // A script that gives no answer yields an empty text. measure() takes that for "not done yet"
    // while it waits, and for zero rows once it reads the results.
    return test::runPageScript(view, body, test::ScriptForm::AsyncFunctionBody,
                               std::chrono::minutes(10))
        .value_or("");
}

// What one visit to the page gave. Times are in milliseconds and memory in MiB; main() converts
// the times where printSpread() needs seconds.
struct Round {
    double firstRows = 0;  // ms from the ask
    double full = 0;
    double maxGap = 0;
    double filter = 0;
    double clear = 0;
    double memory = 0;
    double handler = 0;  // ms in vudiviv.zitishow
    std::string stretches;
};

Round measure(shell::rg_WoDeZhuChuangKou& window, WebKitWebView* view, int fonts) {
    window.SelectTab(shell::kTabManage);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    std::string state;
    while (std::chrono::steady_clock::now() < giveUp) {
        bench::pumpFor(std::chrono::milliseconds(200));
        state = evaluate(view,
                         "const b = window.__bench; if (!b) return 'none';"
                         " return b.full > 0 && b.firstRow > 0 ? 'done' : 'wait ' + b.count;");
        if (state == "done") {
            break;
        }
    }
    if (state != "done") {
        bench::fail("the page did not list " + std::to_string(fonts) + " fonts: " + state);
    }
    Round round;
    const std::string times = evaluate(
        view,
        "const b = window.__bench; b.target = 0;"
        "const filtered = await b.filterMs('" +
            std::string(kFilterText) +
            "');"
            "const rows = document.querySelector('[data-rows]').children.length;"
            "const cleared = await b.filterMs('');"
            "b.stopped = true;"
            "return [b.firstRow - b.asked, b.full - b.asked, b.maxGap, filtered, cleared, rows,"
            " b.handlerMs].map(String).join(' ') + '|' + b.stretches.join('; ') +"
            "'\\n    scripts of page calls: ' + b.scripts + ', the longest ' + b.longestScript;");
    int rows = 0;
    std::sscanf(times.c_str(), "%lf %lf %lf %lf %lf %d %lf", &round.firstRows, &round.full,
                &round.maxGap, &round.filter, &round.clear, &rows, &round.handler);
    round.stretches = times.substr(times.find('|') + 1);
    if (rows == 0) {
        bench::fail(std::string("the filter \"") + kFilterText + "\" showed no row");
    }
    round.memory = bench::webProcessMib();
    return round;
}

}  // namespace

int main(int argc, char** argv) {
    const int fonts = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
    if (fonts <= 0 || rounds <= 0) {
        std::fprintf(stderr, "usage: management_bench [FONTS [ROUNDS]]\n");
        return 2;
    }
    auto folders = std::make_unique<bench::LumvaneFolders>(fonts);
    bench::StartedLumvane lumvane = bench::startLumvane(
        folders->program, "management page, " + std::to_string(fonts) + " store fonts, " +
                              std::to_string(rounds) + " rounds after a warm-up");
    if (!lumvane.error.empty()) {
        std::fprintf(stderr, "%s\n", lumvane.error.c_str());
        return 1;
    }
    auto& startup = lumvane.startup;
    WebKitWebView* view = lumvane.view;
    const std::string probeText =
        "window.__benchTarget = " + std::to_string(fonts) + ";\n" + kProbe;
    WebKitUserScript* probe =
        webkit_user_script_new(probeText.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), probe);
    webkit_user_script_unref(probe);

    // Every visit is measured alike; the first is the warm-up, the rounds follow it, and
    // the visits after them only watch the memory.
    std::vector<double> visitMemory;
    std::vector<Round> results;
    try {
        visitMemory.push_back(measure(startup->window(), view, fonts).memory);
        const auto visit = [&] {
            startup->window().SelectTab(shell::kTabAll);  // away and back, as a user does
            bench::pumpFor(std::chrono::milliseconds(500));
            Round round = measure(startup->window(), view, fonts);
            visitMemory.push_back(round.memory);
            return round;
        };
        for (int i = 0; i < rounds; ++i) {
            results.push_back(visit());
            const Round& r = results.back();
            std::printf(
                "round %d: first rows %6.0f ms, whole list %6.0f ms, longest stretch %5.0f "
                "ms, filter %4.0f ms, clear %4.0f ms, web process %5.0f MiB; %.0f ms in "
                "zitishow\n    stretches over 50 ms: %s\n",
                i + 1, r.firstRows, r.full, r.maxGap, r.filter, r.clear, r.memory, r.handler,
                r.stretches.c_str());
            std::fflush(stdout);
        }
        while (visitMemory.size() < kVisits) {
            visit();
            std::printf("visit %zu: web process %5.0f MiB\n", visitMemory.size(),
                        visitMemory.back());
            std::fflush(stdout);
        }
    } catch (const bench::Failed& failed) {
        std::fprintf(stderr, "%s\n", failed.reason.c_str());
        bench::endBenchmark(std::move(folders), 1);
    }
    std::printf("web process after visit 1: %.0f MiB, 10: %.0f MiB, %zu: %.0f MiB (%.2fx)\n",
                visitMemory[0], visitMemory[9], kVisits, visitMemory[kVisits - 1],
                visitMemory[kVisits - 1] / visitMemory[0]);
    const auto column = [&](double Round::*field) {
        std::vector<double> values;
        for (const Round& r : results) {
            values.push_back(r.*field / 1000);  // printSpread takes seconds
        }
        return values;
    };
    bench::printSpread("first rows painted", column(&Round::firstRows));
    bench::printSpread("whole list", column(&Round::full));
    bench::printSpread("longest main-thread stretch", column(&Round::maxGap));
    bench::printSpread("typed filter painted", column(&Round::filter));
    bench::printSpread("cleared filter painted", column(&Round::clear));
    std::vector<double> memory;
    for (const Round& r : results) {
        memory.push_back(r.memory);
    }
    const bench::Spread mib = bench::spread(memory);
    std::printf("  %-28s min %9.0f  median %9.0f  max %9.0f MiB\n", "web process RSS", mib.min,
                mib.median, mib.max);
    const auto median = [&](double Round::*field) {
        return bench::spread(column(field)).median * 1000;
    };
    // The memory row is the largest of all visits, and how the last visit compares with the
    // first.
    const double mostMemory = *std::max_element(visitMemory.begin(), visitMemory.end());
    std::printf(
        "TABLE|management page, %d store fonts: first rows / longest stretch / filter / "
        "clear / web process, most of %zu visits / visit %zu to visit 1|-|%.0f / %.0f / %.0f / "
        "%.0f ms / %.0f MiB / %.2fx|< 300 / <= 100 / < 100 / < 100 ms / <= %d MiB / 0.90x to "
        "1.10x\n",
        fonts, kVisits, kVisits, median(&Round::firstRows), median(&Round::maxGap),
        median(&Round::filter), median(&Round::clear), mostMemory,
        visitMemory[kVisits - 1] / visitMemory[0], fonts > 10000 ? 400 : 300);
    std::fflush(stdout);
    bench::endBenchmark(std::move(folders), 0);
}
