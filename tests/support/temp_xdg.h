#pragma once

#include <string>
#include <vector>

#include "platform/user_dirs.h"

namespace zandrel::test {

// A private set of XDG folders for one test, exported to the environment so that the
// programs and fc-list runs the test starts use them too. Removed on destruction.
class TempXdg {
public:
    TempXdg();
    ~TempXdg();
    TempXdg(const TempXdg&) = delete;
    TempXdg& operator=(const TempXdg&) = delete;

    const std::string& root() const { return root_; }
    const platform::UserDirs& dirs() const { return dirs_; }
    // A new empty folder below the root.
    std::string makeFolder(const std::string& name) const;

private:
    std::string root_;
    platform::UserDirs dirs_;
};

struct RunResult {
    int status = -1;     // exit status, or 128 + signal
    std::string output;  // standard output and standard error together
};

// Runs a program with the current environment and waits for it.
RunResult runProgram(const std::vector<std::string>& argv);

// The files fontconfig lists in a fresh process (fc-list : file), one per line.
std::string freshFcList();
// The family names fontconfig lists in a fresh process (fc-list : family).
std::string freshFcFamilies();

// Whether some process holds the single-instance lock of these folders. Read from the
// kernel's lock table: trying the lock ourselves could turn a starting program away.
bool singleInstanceLockHeld(const platform::UserDirs& dirs);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);
bool pathExists(const std::string& path);
// A file of the test data folder.
std::string testData(const std::string& name);
// A file of the program folder under test.
std::string binPath(const std::string& name);
// Copies the files of the program folder under test and its web process extension's folder
// (not the catalogue's site) into folder, which ends with "/".
void copyProgramFiles(const std::string& folder);

}  // namespace zandrel::test
