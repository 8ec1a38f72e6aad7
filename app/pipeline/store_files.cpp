#include "app/pipeline/store_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "app/pipeline/utf8_text.h"

namespace zandrel::pipeline {
namespace {

std::error_code lastError() {
    return {errno, std::system_category()};
}

bool copyData(int from, int to, std::error_code& ec) {
    char block[64 * 1024];
    for (;;) {
        const ssize_t got = read(from, block, sizeof block);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            ec = lastError();
            return false;
        }
        if (got == 0) {
            return true;
        }
        ssize_t done = 0;
        while (done < got) {
            const ssize_t written = write(to, block + done, static_cast<size_t>(got - done));
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written < 0) {
                ec = lastError();
                return false;
            }
            done += written;
        }
    }
}

}  // namespace

std::string storedNameFor(const std::string& storeFolder, const std::string& fileName) {
    DIR* listing = opendir(storeFolder.c_str());
    if (listing == nullptr) {
        return {};
    }
    std::string taken;
    while (const dirent* entry = readdir(listing)) {
        if (sameNameIgnoringCase(entry->d_name, fileName)) {
            taken = entry->d_name;
            break;
        }
    }
    closedir(listing);
    return taken;
}

void copyToNewFile(const std::string& from, const std::string& to, std::error_code& ec) {
    ec.clear();
    const int source = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0) {
        ec = lastError();
        return;
    }
    const int target = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (target < 0) {
        ec = lastError();
        close(source);
        return;
    }
    const bool copied = copyData(source, target, ec);
    close(source);
    if (close(target) != 0 && copied) {
        ec = lastError();
    }
    if (ec) {
        unlink(to.c_str());
    }
}

}  // namespace zandrel::pipeline
