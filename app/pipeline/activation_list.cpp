/*
 * Names an activation list, joins the font paths into its text and puts that text on disk. The
 * separator is the constant the activator splits on, so both sides have to change together.
 */
#include "app/pipeline/activation_list.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/files.h"
#include "common/names.h"
#include "common/text_join.h"

namespace zandrel::pipeline {

std::string newListName(std::mt19937_64& random) {
    std::uniform_int_distribution<int> digit(0, 9);
    std::uniform_int_distribution<int> letter(0, 25);
    std::string name;
    for (int i = 0; i < 5; ++i) {
        name += static_cast<char>('0' + digit(random));
    }
    for (int i = 0; i < 6; ++i) {
        name += static_cast<char>('A' + letter(random));
    }
    name += names::kListExtension;
    return name;
}

std::string newListName() {
    // Each thread draws from a generator of its own, so no lock is needed.
    thread_local std::mt19937_64 random{std::random_device{}()};
    return newListName(random);
}

std::string joinList(const std::vector<std::string>& paths) {
    return joinWith(paths, names::kListSeparator);
}

void writeActivationList(const std::string& path, const std::vector<std::string>& paths,
                         std::error_code& ec) {
    ec.clear();
    const std::string text = joinList(paths);
    UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd.valid()) {
        ec = files::lastError();
        return;
    }
    if (!files::writeAll(fd.get(), text)) {
        ec = files::lastError();
    }
    // close() runs even after a failed write, but its own error counts only when no earlier one is
    // held.
    if (!fd.close() && !ec) {
        ec = files::lastError();
    }
}

}  // namespace zandrel::pipeline
