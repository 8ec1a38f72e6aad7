#pragma once

#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace zandrel::platform {

// Files of addAll that are not at their paths yet (an installation's fonts still on their way
// to the disk): when readFrom[i] is not empty, file i waits there, in one folder where every
// such file waits under its own name, and is read from there. The entries reach them through
// one link of the table to that folder, which, once every cache is built and inPlace has said
// which files have reached their paths (one answer per file; missing answers are no), is
// turned to the files' own folder. Every entry is visible to new processes before inPlace is
// asked; the files not in place leave the table again (for the next makeVisible to publish).
// Stand-ins that do not share their folders and names so are refused (EINVAL).
struct StandIns {
    std::vector<std::string> readFrom;
    std::function<std::vector<bool>()> inPlace;
};

struct SessionFontRoots {
    std::string runtimeDir;  // the table lives below it; empty: /tmp/zandrel-<uid>
    std::string configHome;  // fontconfig/conf.d/ gets the file that lists the table
    std::string cacheHome;   // where fontconfig keeps the caches we prebuild
};

// The fonts active for this login session: what other programs see through fontconfig.
// Each active file is linked (WOFF/WOFF2: unwrapped) into a folder under the runtime
// directory, so the set vanishes at logout. References are counted per file across
// processes. Changes are made visible to new processes by makeVisible().
class SessionFontTable {
public:
    explicit SessionFontTable(SessionFontRoots roots);
    ~SessionFontTable();
    SessionFontTable(const SessionFontTable&) = delete;
    SessionFontTable& operator=(const SessionFontTable&) = delete;

    // Adds one reference to the font file. Returns the number of faces in it; 0 for a
    // file that is not a font (nothing is linked then) or on an OS error (ec set).
    int add(const std::string& fontFile, std::error_code& ec);

    // Adds one reference to each file, as add() does one after the other, but with the work
    // spread over the cores and each finished folder published at once: makeVisible then has
    // only the table folder left. Returns how many were fonts; ec holds the first OS error.
    // With stand-ins, the count is of the fonts that stay.
    size_t addAll(const std::vector<std::string>& fontFiles, std::error_code& ec,
                  const StandIns* standIns = nullptr);

    // Drops one reference; the file leaves the table at zero. True when one was dropped.
    bool remove(const std::string& fontFile, std::error_code& ec);

    // Makes every change since the last call visible to processes started from now on.
    void makeVisible(std::error_code& ec);

    // Takes the whole table away: its folder, the fontconfig caches built for it, the
    // fontconfig file that lists it, and the folders made for that file once nothing else
    // is in them. For the uninstaller; the session's programs keep what they have loaded.
    static void removeAll(const SessionFontRoots& roots);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace zandrel::platform
