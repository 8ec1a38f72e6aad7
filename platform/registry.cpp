#include "platform/registry.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "common/files.h"
#include "common/names.h"
#include "common/path_join.h"
#include "common/program_folder.h"
#include "platform/registry_autostart.h"
#include "platform/registry_store_file.h"

namespace zandrel::platform {

using registry_detail::normalizeKeyPath;
using registry_detail::StoreContent;

namespace {

// The store (format in registry_store_file.h) and the lock file that serialises writers.
struct StorePaths {
    std::string store;
    // Separate from the store because that file is replaced on each write: a lock on the old file
    // would not hold back a writer that opens the new one.
    std::string lock;
    std::string autostart;
};

// With configHome "/c" the store is "/c/zandrel/registry", and autostart is "/c/autostart",
// outside our own folder.
StorePaths pathsFor(const RegistryRoots& roots) {
    const std::string folder = joinPath(roots.configHome, "zandrel");
    return {joinPath(folder, "registry"), joinPath(folder, "registry.lock"),
            joinPath(roots.configHome, "autostart")};
}

// True for the Run key alone; a key below it is an ordinary key of the store.
bool isRunKey(const std::string& normalizedKey) {
    return registry_detail::equalsIgnoreCase(normalizedKey, names::kRunKey);
}

// The file is replaced atomically, so a reader needs no lock: it sees one whole version.
StoreContent readStore(const StorePaths& paths, std::error_code& ec) {
    const auto text = files::readWholeFile(paths.store, ec);
    return text ? StoreContent::parse(*text) : StoreContent();
}

// One locked read-modify-write. change returns whether it changed anything; only then is
// the file rewritten.
template <typename Change>
void updateStore(const StorePaths& paths, std::error_code& ec, Change change) {
    const files::ExclusiveLock lock(paths.lock, ec);
    if (ec) {
        return;
    }
    // Read only once the lock is held, or a change written by another process in between would be
    // lost.
    StoreContent content = readStore(paths, ec);
    // A read error must stop here: the content would then be empty, and writing it back would wipe
    // out the stored keys.
    if (ec || !change(content)) {
        return;
    }
    files::writeFileAtomically(paths.store, content.format(), 0600, ec);
}

}  // namespace

RegistryStore::RegistryStore(RegistryRoots roots) : roots_(std::move(roots)) {}

std::optional<RegistryValue> RegistryStore::getValue(const std::string& key,
                                                     const std::string& name,
                                                     std::error_code& ec) const {
    ec.clear();
    const StorePaths paths = pathsFor(roots_);
    const std::string path = normalizeKeyPath(key);
    if (isRunKey(path)) {
        return registry_detail::getRunValue(paths.autostart, name, ec);
    }
    const StoreContent content = readStore(paths, ec);
    const auto* stored = content.findKey(path);
    const auto* value = stored != nullptr ? stored->findValue(name) : nullptr;
    if (value == nullptr) {
        return std::nullopt;
    }
    return value->value;
}

void RegistryStore::setValue(const std::string& key, const std::string& name,
                             const RegistryValue& value, std::error_code& ec) {
    ec.clear();
    const StorePaths paths = pathsFor(roots_);
    const std::string path = normalizeKeyPath(key);
    if (isRunKey(path)) {
        // Under the store lock too, so that two writers agree on one file per name.
        const files::ExclusiveLock lock(paths.lock, ec);
        if (!ec) {
            registry_detail::setRunValue(paths.autostart, name, value, ec);
        }
        return;
    }
    updateStore(paths, ec, [&](StoreContent& content) {
        content.ensureKey(path).setValue(name, value);
        // Reports a change even when the same value was already stored, so each call rewrites the
        // file.
        return true;
    });
}

bool RegistryStore::deleteValue(const std::string& key, const std::string& name,
                                std::error_code& ec) {
    ec.clear();
    const StorePaths paths = pathsFor(roots_);
    const std::string path = normalizeKeyPath(key);
    bool deleted = false;
    if (isRunKey(path)) {
        const files::ExclusiveLock lock(paths.lock, ec);
        if (!ec) {
            deleted = registry_detail::deleteRunValue(paths.autostart, name, ec);
        }
        return deleted && !ec;
    }
    updateStore(paths, ec, [&](StoreContent& content) {
        auto* stored = content.findKey(path);
        deleted = stored != nullptr && stored->removeValue(name);
        // False when the key or the value is missing, which leaves the file untouched.
        return deleted;
    });
    // The flag is set before the file is written, so ec has to be checked too: after a failed
    // write the value is still on disk.
    return deleted && !ec;
}

// Autostart entries stay when the Run key or a key above it goes: they are shared with
// every other program of the session, not ours alone.
bool RegistryStore::deleteKey(const std::string& key, std::error_code& ec) {
    ec.clear();
    const std::string path = normalizeKeyPath(key);
    if (path.empty()) {
        ec = std::make_error_code(std::errc::invalid_argument);  // the root itself
        return false;
    }
    bool deleted = false;
    updateStore(pathsFor(roots_), ec, [&](StoreContent& content) {
        deleted = content.removeKeyTree(path);
        return deleted;
    });
    return deleted && !ec;
}

bool RegistryStore::deleteLeafKey(const std::string& key, std::error_code& ec) {
    ec.clear();
    const StorePaths paths = pathsFor(roots_);
    const std::string path = normalizeKeyPath(key);
    if (path.empty()) {
        ec = std::make_error_code(std::errc::invalid_argument);
        return false;
    }
    // The Run key (the autostart folder) is a subkey of the keys above it.
    const bool runBelow =
        registry_detail::isSameOrBelow(std::string(names::kRunKey), path) && !isRunKey(path);
    struct stat info {};
    // The store does not list the autostart folder, so it is checked separately. While it exists,
    // a key above Run is no leaf, and the answer is false without an error. For the Run key itself
    // runBelow is false and only its store entry counts.
    if (runBelow && ::stat(paths.autostart.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        return false;
    }
    bool deleted = false;
    updateStore(paths, ec, [&](StoreContent& content) {
        // removeKeyTree would take subkeys along, so it comes last, after both checks. All three
        // run under one lock, so no other writer can add a subkey in between. A key that exists
        // only through its subkeys is not found and gives false.
        deleted = content.findKey(path) != nullptr && !content.hasKeyBelow(path) &&
                  content.removeKeyTree(path);
        return deleted;
    });
    return deleted && !ec;
}

bool RegistryStore::keyExists(const std::string& key, std::error_code& ec) const {
    ec.clear();
    const StorePaths paths = pathsFor(roots_);
    const std::string path = normalizeKeyPath(key);
    // Asks whether Run lies at or below path, not the reverse: an autostart folder makes Run and
    // the keys above it exist even when the store has none of them.
    if (registry_detail::isSameOrBelow(std::string(names::kRunKey), path)) {
        struct stat info {};
        if (::stat(paths.autostart.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            return true;
        }
    }
    // A key without an entry of its own still exists when the store holds a key below it.
    return readStore(paths, ec).hasKeyOrBelow(path);
}

bool RegistryStore::removeWhenEmpty(std::error_code& ec) {
    ec.clear();
    const StorePaths paths = pathsFor(roots_);
    struct stat info {};
    if (::stat(paths.store.c_str(), &info) != 0 && ::stat(paths.lock.c_str(), &info) != 0) {
        return true;
    }
    bool empty = false;
    {
        const files::ExclusiveLock lock(paths.lock, ec);
        if (ec) {
            return false;
        }
        empty = readStore(paths, ec).empty() && !ec;
        if (empty && ::unlink(paths.store.c_str()) != 0 && errno != ENOENT) {
            ec = files::lastError();
            return false;
        }
        // Removed while held, for the uninstaller, whose programs are gone by then: a writer
        // still waiting for this lock would write a store of its own afterwards.
        if (empty) {
            ::unlink(paths.lock.c_str());
        }
    }
    if (empty) {
        ::rmdir(folderOf(paths.store).c_str());
    }
    return empty;
}

std::vector<std::string> RegistryStore::valueNames(const std::string& key,
                                                   std::error_code& ec) const {
    ec.clear();
    const StorePaths paths = pathsFor(roots_);
    const std::string path = normalizeKeyPath(key);
    if (isRunKey(path)) {
        return registry_detail::runValueNames(paths.autostart, ec);
    }
    std::vector<std::string> result;
    const StoreContent content = readStore(paths, ec);
    // A missing key gives an empty list, just like a key without values; keyExists tells the two
    // apart.
    if (const auto* stored = content.findKey(path)) {
        for (const auto& value : stored->values) {
            result.push_back(value.name);
        }
    }
    return result;
}

}  // namespace zandrel::platform
