// The catalogue page with every family of the sources (the machine's apt lists and the
// snapshots; npm is pointed at a closed loopback port, so its families are the snapshot's),
// in lumvane's own start-up object and main window. The page measures itself: the time from
// the tab's click to the first cards painted, from a keystroke in the search box to its
// results painted, the longest main-thread stretch while the grid is scrolled through from
// top to bottom (long tasks where the engine reports them, else the longest gap between
// animation frames), and then the web process's memory. A change counts as painted at the
// task after the animation frame that first shows it. No peer: there is none.
// Needs a display: tests/support/with-desktop.sh build/bench/catalogue_view/catalogue_page_bench
// Usage: catalogue_page_bench [ROUNDS]   (default 7 rounds after a warm-up)

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "bench/support/lumvane_folders.h"
#include "bench/support/rounds.h"
#include "bench/support/started_lumvane.h"
#include "platform/forms.h"
#include "tests/support/page_script.h"

using namespace zandrel;

namespace {

// Keystrokes one after another, each a letter more, then the box cleared.
constexpr const char* kKeystrokes[] = {"s", "sa", "san", "sans", ""};

constexpr const char* kProbe = R"(
(function () {
  if (location.pathname.indexOf('/ziti') !== 0) {
    return;
  }
  var bench = window.__bench = { firstCards: -1, longTask: false };
  // The first frame that holds a card, as epoch milliseconds (the tab's click is one too).
  function watchFirst() {
    if (document.querySelector('[data-family-grid] .family-card')) {
      setTimeout(function () { bench.firstCards = Date.now(); }, 0);
      return;
    }
    requestAnimationFrame(watchFirst);
  }
  requestAnimationFrame(watchFirst);
  // The page's answers as they come, so that a long stretch can say what came in it.
  bench.answers = [];
  var pageFetch = window.fetch;
  window.fetch = function (address) {
    var asked = performance.now();
    return pageFetch.apply(window, arguments).then(function (response) {
      var kind = String(address).replace(/^\/api\/jiazu\/?([a-z]*).*/, '$1') || 'index';
      bench.answers.push([asked, performance.now(), kind]);
      return response;
    });
  };
  bench.longTasks = [];
  if (window.PerformanceObserver && PerformanceObserver.supportedEntryTypes &&
      PerformanceObserver.supportedEntryTypes.indexOf('longtask') >= 0) {
    bench.longTask = true;
    new PerformanceObserver(function (list) {
      list.getEntries().forEach(function (entry) { bench.longTasks.push(entry.duration); });
    }).observe({ entryTypes: ['longtask'] });
  }
  function shownTotal() {
    var node = document.querySelector('[data-family-total]');
    return node ? node.textContent : '';
  }
  function firstCard() {
    var card = document.querySelector('[data-family-grid] .family-card');
    return card ? card.getAttribute('data-family') : '';
  }
  // A keystroke: the index's own answer for the text is asked first, so that the frame that
  // shows it can be told; then the milliseconds from the input to its painted frame.
  bench.keystroke = function (text) {
    return fetch('/api/jiazu?q=' + encodeURIComponent(text) + '&offset=0&limit=1', {
      credentials: 'same-origin'
    }).then(function (response) { return response.json(); }).then(function (answer) {
      var total = String(answer.total);
      var first = answer.families.length > 0 ? answer.families[0].id : '';
      if (total === shownTotal() && first === firstCard()) {
        throw new Error('"' + text + '" shows what the page shows already');
      }
      var search = document.querySelector('[data-family-search]');
      return new Promise(function (resolve) {
        var start = performance.now();
        search.value = text;
        search.dispatchEvent(new Event('input', { bubbles: true }));
        function look() {
          if (shownTotal() === total && firstCard() === first) {
            setTimeout(function () { resolve(performance.now() - start); }, 0);
            return;
          }
          requestAnimationFrame(look);
        }
        requestAnimationFrame(look);
      });
    });
  };
  // Scrolls the grid through from top to bottom, a window's height a frame, at most "most"
  // frames a call (the next call goes on from there). The answer, once at the bottom: the longest stretch (the longest long task,
  // or without those the longest gap between frames), the longest gap, frames, the top and
  // the cards there, and after "|" the stretches over 50 ms; before, "more".
  bench.scrollSome = function (most) {
    var scroll = bench.scroll;
    if (!scroll) {
      window.scrollTo(0, 0);
      bench.longTasks = [];
      scroll = bench.scroll = { last: -1, gap: 0, frames: 0, stretches: [] };
    }
    return new Promise(function (resolve) {
      var frames = 0;
      function step(now) {
        if (scroll.last >= 0) {
          scroll.gap = Math.max(scroll.gap, now - scroll.last);
        }
        if (scroll.last >= 0 && now - scroll.last > 50) {
          var came = bench.answers.filter(function (answer) {
            return answer[1] >= scroll.last && answer[1] < now;
          }).map(function (answer) { return answer[2]; });
          scroll.stretches.push(Math.round(now - scroll.last) + ' ms at frame ' +
                                scroll.frames + ' (' + (came.join(' ') || 'no answer') + ')');
        }
        scroll.last = now;
        scroll.frames++;
        var bottom = document.documentElement.scrollHeight - window.innerHeight;
        if (window.scrollY >= bottom - 1) {
          setTimeout(function () {
            bench.scroll = null;
            var task = bench.longTasks.reduce(function (a, b) { return Math.max(a, b); }, 0);
            resolve([bench.longTask ? task : scroll.gap, scroll.gap, scroll.frames,
                     window.scrollY,
                     document.querySelectorAll('[data-family-grid] .family-card').length,
                     '|' + scroll.stretches.join('; ')].join(' '));
          }, 0);
          return;
        }
        window.scrollBy(0, window.innerHeight);
        if (++frames >= most) {
          resolve('more');
          return;
        }
        requestAnimationFrame(step);
      }
      requestAnimationFrame(step);
    });
  };
})();
)";

std::string evaluate(WebKitWebView* view, const std::string& body) {
    return test::runPageScript(view, body, test::ScriptForm::AsyncFunctionBody,
                               std::chrono::minutes(5))
        .value_or("");
}

double epochMs() {
    return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count());
}

struct Round {
    double firstCards = 0;  // ms from the tab's click
    std::vector<double> keystrokes;
    double stretch = 0;
    double frameGap = 0;
    double memoryLoaded = 0;
    double memoryScrolled = 0;
    std::string scroll;
    std::string stretches;  // over 50 ms while scrolling, and the answers that came in them
};

Round measure(shell::rg_WoDeZhuChuangKou& window, WebKitWebView* view) {
    // Away and back, as a user does; the management page holds no grid.
    window.SelectTab(shell::kTabManage);
    bench::pumpFor(std::chrono::milliseconds(500));
    Round round;
    const double clicked = epochMs();
    window.SelectTab(shell::kTabAll);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    std::string state;
    while (std::chrono::steady_clock::now() < giveUp) {
        bench::pumpFor(std::chrono::milliseconds(20));
        state = evaluate(view,
                         "const b = window.__bench; return b && b.firstCards > 0 ?"
                         " String(b.firstCards) : 'wait';");
        if (state != "wait" && !state.empty()) {
            break;
        }
    }
    if (state == "wait" || state.empty()) {
        bench::fail("the catalogue page painted no card");
    }
    round.firstCards = std::atof(state.c_str()) - clicked;
    // Every family must be there: the bench is about the whole catalogue.
    const std::string total =
        evaluate(view, "return document.querySelector('[data-family-total]').textContent;");
    if (std::atoi(total.c_str()) < 4000) {
        bench::fail("the catalogue shows " + total + " families, not every one");
    }
    round.memoryLoaded = bench::webProcessMib(true);
    for (const char* text : kKeystrokes) {
        const std::string ms = evaluate(
            view, std::string("return String(await window.__bench.keystroke('") + text + "'));");
        if (ms.rfind("error", 0) == 0 || ms.empty()) {
            bench::fail(std::string("keystroke \"") + text + "\": " + ms);
        }
        round.keystrokes.push_back(std::atof(ms.c_str()));
    }
    // The scroll runs on in the page; its state is read as a plain value. The engine now and
    // then fails a read ("Unsupported result type") with the page as it was: it is read again.
    evaluate(view,
             "window.__bench.scrolled = 'more'; window.__bench.scrollSome(100000).then("
             "function (state) { window.__bench.scrolled = String(state); }); return 'on';");
    std::string scrolled = "more";
    int failedReads = 0;
    const auto scrollGiveUp = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (scrolled == "more" && std::chrono::steady_clock::now() < scrollGiveUp) {
        bench::pumpFor(std::chrono::milliseconds(100));
        scrolled = test::evaluate(view, "window.__bench ? window.__bench.scrolled : 'gone'");
        if (scrolled.rfind("error: Unsupported result type", 0) == 0 && ++failedReads < 100) {
            scrolled = "more";
        }
    }
    int frames = 0;
    double top = 0;
    int cards = 0;
    std::sscanf(scrolled.c_str(), "%lf %lf %d %lf %d", &round.stretch, &round.frameGap, &frames,
                &top, &cards);
    if (frames < 10 || top <= 0) {
        bench::fail("the page did not scroll: " + scrolled);
    }
    round.scroll = std::to_string(frames) + " frames to " + std::to_string(static_cast<int>(top)) +
                   " px, " + std::to_string(cards) + " cards at the bottom";
    round.stretches = scrolled.substr(std::min(scrolled.size(), scrolled.find('|') + 1));
    round.memoryScrolled = bench::webProcessMib(true);
    return round;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
    if (rounds <= 0) {
        std::fprintf(stderr, "usage: catalogue_page_bench [ROUNDS]\n");
        return 2;
    }
    auto folders = std::make_unique<bench::LumvaneFolders>(0);
    // npm finds no registry, so its families are the snapshot's and nothing reaches the
    // network for them; apt is the machine's.
    setenv("npm_config_registry", "http://127.0.0.1:1/", 1);
    setenv("npm_config_fetch_retries", "0", 1);
    bench::StartedLumvane lumvane = bench::startLumvane(
        folders->program,
        "catalogue page, every family, " + std::to_string(rounds) + " rounds after a warm-up");
    if (!lumvane.error.empty()) {
        std::fprintf(stderr, "%s\n", lumvane.error.c_str());
        return 1;
    }
    auto& startup = lumvane.startup;
    WebKitWebView* view = lumvane.view;
    // A web process that ends under the page would read as a page that stopped answering.
    g_signal_connect(view, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason) {
                         std::printf("the web process ended (%s)\n",
                                     reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed"
                                     : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                                         ? "over its memory limit"
                                         : "ended by the program");
                         std::fflush(stdout);
                     }),
                     nullptr);
    WebKitUserScript* probe =
        webkit_user_script_new(kProbe, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), probe);
    webkit_user_script_unref(probe);

    // The warm-up lists the sources once; the rounds then see the server as a user's second
    // visit does.
    std::vector<Round> results;
    try {
        measure(startup->window(), view);
        for (int i = 0; i < rounds; ++i) {
            results.push_back(measure(startup->window(), view));
            const Round& r = results.back();
            std::string keys;
            for (size_t k = 0; k < r.keystrokes.size(); ++k) {
                keys += (k == 0 ? "" : " / ") + std::to_string(static_cast<int>(r.keystrokes[k]));
            }
            std::printf(
                "round %d: first cards %5.0f ms, keystrokes %s ms, longest stretch %4.0f ms "
                "(frame gap %4.0f ms; %s), web process %4.0f MiB loaded, %4.0f MiB "
                "scrolled\n    stretches over 50 ms while scrolling: %s\n",
                i + 1, r.firstCards, keys.c_str(), r.stretch, r.frameGap, r.scroll.c_str(),
                r.memoryLoaded, r.memoryScrolled, r.stretches.c_str());
            std::fflush(stdout);
        }
    } catch (const bench::Failed& failed) {
        std::fprintf(stderr, "%s\n", failed.reason.c_str());
        bench::endBenchmark(std::move(folders), 1);
    }
    std::vector<double> first;
    std::vector<double> keystroke;
    std::vector<double> stretch;
    std::vector<double> memory;
    for (const Round& r : results) {
        first.push_back(r.firstCards / 1000);
        // A round's keystroke figure is its slowest.
        keystroke.push_back(*std::max_element(r.keystrokes.begin(), r.keystrokes.end()) / 1000);
        stretch.push_back(r.stretch / 1000);
        memory.push_back(std::max(r.memoryLoaded, r.memoryScrolled));
    }
    bench::printSpread("first cards painted", first);
    bench::printSpread("slowest keystroke painted", keystroke);
    bench::printSpread("longest stretch scrolling", stretch);
    const bench::Spread mib = bench::spread(memory);
    std::printf("  %-28s min %9.0f  median %9.0f  max %9.0f MiB\n", "web process RSS", mib.min,
                mib.median, mib.max);
    std::printf(
        "TABLE|catalogue page, every family: first cards / slowest keystroke / longest "
        "stretch scrolling (%s) / web process, most of the rounds|-|%.0f / %.0f / %.0f "
        "ms / %.0f MiB|<= 500 / <= 50 / <= 50 ms / <= 300 MiB\n",
        evaluate(view, "return String(!!window.__bench && window.__bench.longTask);") == "true"
            ? "long tasks"
            : "frame gaps",
        bench::spread(first).median * 1000, bench::spread(keystroke).median * 1000,
        bench::spread(stretch).median * 1000, mib.max);
    std::fflush(stdout);
    bench::endBenchmark(std::move(folders), 0);
}
