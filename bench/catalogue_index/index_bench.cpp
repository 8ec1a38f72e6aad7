// The catalogue's index of every family: `zandrel-catalogue search ''` as a whole process, which
// lists every source, joins the snapshots and prints the families.
// - cold: the first build into a fresh cache folder, the page cache as it is (apt's lists and
//   the snapshots are mostly in it; the machine's own state, not ours, so it is not dropped);
// - warm: the same again over the cache folder the cold run left (the Debian records it
//   kept, and npm's failed call, which is not made again for some minutes).
// npm is pointed at a closed loopback port, so its families are its snapshot's and nothing
// reaches the network; the cold figures count its failed registry call. No peer: there is
// none.
// Usage: index_bench [ROUNDS]   (default 7 rounds after a warm-up)

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/rounds.h"
#include "bench/support/timed_run.h"
#include "common/path_join.h"
#include "common/tree_delete.h"

using namespace zandrel;

namespace {

// Families of each source in the printed index.
struct Counted {
    int debian = 0;
    int npm = 0;
};

Counted countFamilies(const std::string& path) {
    Counted counted;
    std::ifstream listing(path);
    std::string line;
    while (std::getline(listing, line)) {
        const std::string source = line.substr(0, line.find('\t', line.find('\t') + 1));
        counted.debian += source.find("\tdebian") != std::string::npos ? 1 : 0;
        counted.npm += source.find("\tnpm") != std::string::npos ? 1 : 0;
    }
    return counted;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
    if (rounds <= 0) {
        std::fprintf(stderr, "usage: index_bench [ROUNDS]\n");
        return 2;
    }
    std::string pattern = "/tmp/zandrel-index-XXXXXX";
    const std::string root = mkdtemp(pattern.data());
    setenv("HOME", root.c_str(), 1);
    setenv("npm_config_registry", "http://127.0.0.1:1/", 1);
    setenv("npm_config_fetch_retries", "0", 1);
    const std::string output = joinPath(root, "index.txt");
    double load[3] = {};
    getloadavg(load, 3);
    std::printf(
        "catalogue index, %d rounds after a warm-up, %ld cores; load average %.2f %.2f "
        "%.2f\n",
        rounds, sysconf(_SC_NPROCESSORS_ONLN), load[0], load[1], load[2]);

    int round = 0;
    std::string cache;
    Counted counted;
    const auto build = [&]() {
        const bench::TimedRun run = bench::timedRun(
            {std::string(ZANDREL_BIN_DIR) + "/zandrel-catalogue", "--cache", cache, "search", ""},
            output);
        counted = countFamilies(output);
        if (run.status != 0 || counted.debian == 0 || counted.npm == 0) {
            std::fprintf(stderr, "the index failed (status %d, %d Debian and %d npm families)\n",
                         run.status, counted.debian, counted.npm);
            deleteTree(root);
            std::exit(1);
        }
        return run.seconds;
    };
    // Each round's warm run reads what its cold run left.
    const auto cold = [&]() {
        cache = joinPath(root, "cache-" + std::to_string(round++));
        return build();
    };
    const auto warm = [&]() { return build(); };
    std::vector<double> colds;
    std::vector<double> warms;
    cold();
    warm();
    for (int i = 0; i < rounds; ++i) {
        colds.push_back(cold());
        warms.push_back(warm());
        std::printf("round %d: cold %6.0f ms, warm %6.0f ms\n", i + 1, colds.back() * 1000,
                    warms.back() * 1000);
        std::fflush(stdout);
    }
    std::printf("%d Debian and %d npm families\n", counted.debian, counted.npm);
    bench::printSpread("index cold", colds);
    bench::printSpread("index warm", warms);
    std::printf(
        "TABLE|catalogue index, %d Debian + %d npm families: cold / warm|-|%.0f / %.0f "
        "ms|<= 1000 / <= 100 ms\n",
        counted.debian, counted.npm, bench::median(colds) * 1000, bench::median(warms) * 1000);
    getloadavg(load, 3);
    std::printf("load average after: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    deleteTree(root);
    return 0;
}
