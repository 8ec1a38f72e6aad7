#pragma once

#include <memory>
#include <string>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_xdg.h"

namespace zandrel::test {

class ArchiveServer;

// The apt repository of make_apt_fixture.sh served on 127.0.0.1, apt pointed at it through a
// configuration of its own (APT_CONFIG, for this process and what it starts; no lists of
// its own, so the user's are fetched), and a site folder beside the built site whose
// Debian snapshot is the text given.
// What make_snapshot.py would read from the fixture's fonts: the alpha package's two
// families and the CJK one; the other packages are not in it.
std::string fixtureSnapshot();

// apt pointed at the flat repository on origin ("http://127.0.0.1:PORT", served at "/./NAME")
// through a configuration of its own in folders below xdg's root, with empty lists and
// status: its apt.conf, for APT_CONFIG, and its lists folder.
struct AptConfiguration {
    std::string file;
    std::string lists;
};
AptConfiguration writeAptConfiguration(TempXdg& xdg, const std::string& origin);

class AptFixture {
public:
    AptFixture(TempXdg& xdg, const std::string& snapshot);
    ~AptFixture();

    // The site folder, for zandrel-catalogue --root.
    const std::string& root() const { return root_; }
    ArchiveServer& mirror() { return *mirror_; }
    // The mirror goes away: apt can no longer reach it.
    void stopMirror();

private:
    std::string root_;
    std::unique_ptr<ArchiveServer> mirror_;
    std::unique_ptr<ScopedEnv> aptConfig_;
};

}  // namespace zandrel::test
