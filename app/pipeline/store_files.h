#pragma once

#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

namespace zandrel::pipeline {

// The names the store's files take up, compared without regard to letter case: read once
// for a whole installation, not once per font.
class StoreNames {
public:
    explicit StoreNames(const std::string& storeFolder);
    // The name of the store file that takes up fileName; empty when the name is free.
    std::string takenBy(const std::string& fileName) const;
    void add(const std::string& fileName);

private:
    std::unordered_map<std::u32string, std::string> names_;  // by caseBlindKey()
};

// How a copy is kept until it is complete: as a file without a name (nothing is left if
// the process dies), or, where the file system has none, under a hidden temporary name in
// the target's folder.
enum class StagedAs { Unnamed, Named };

// Copies a file to a path where none exists yet, atomically: the copy is written to a
// temporary file in the target's folder, flushed to disk and only then given its name, so
// the name never stands for a partial file. An existing file is never replaced. On
// failure ec holds the errno and no file is left, temporary or final.
void copyToNewFile(const std::string& from, const std::string& to, std::error_code& ec,
                   StagedAs staging = StagedAs::Unnamed);

// Brings the files' data to disk: writing starts for all of them before the first wait, so
// that one journal commit covers the batch instead of one per file. False when any failed.
bool flushToDisk(const std::vector<std::string>& files);

// Gives a file that is complete on disk (flushToDisk) a name in another folder of the same
// file system, never over an existing file, and takes its old name away. The data is not
// written again. EXDEV when the folders are on different file systems: copyToNewFile then.
void moveToNewFile(const std::string& from, const std::string& to, std::error_code& ec);

}  // namespace zandrel::pipeline
