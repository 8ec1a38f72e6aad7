/*
 * Registers and checks accounts and keeps their sessions, favourites and one-time tickets. Lasting
 * data sits in three tab-separated files: a public method that needs it takes the mutex, then the
 * folder lock, reloads the maps, works on them and, after a change, rewrites the files before
 * either lock goes. Tickets need the mutex alone, since they live in this object's memory and end
 * with it. openSession returns a token that sessionAccount later turns back into the account.
 */
#include "catalogue/accounts.h"

#include <crypt.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "common/files.h"
#include "common/percent_encoding.h"

namespace zandrel::catalogue {
namespace {

// Name limits count code points as nameLength gives them, not bytes: "张三" is 6 bytes long, counts
// 2 and just passes.
constexpr std::size_t kMinNameLength = 2;
constexpr std::size_t kMaxNameLength = 20;
constexpr std::size_t kMinPasswordLength = 6;
constexpr std::size_t kMaxPasswordBytes = 256;
constexpr std::size_t kMaxReferralBytes = 64;
constexpr auto kTicketLifetime = std::chrono::minutes(2);

constexpr char kAccountsFile[] = "zhanghao.tsv";
constexpr char kSessionsFile[] = "huihua.tsv";
constexpr char kFavouritesFile[] = "shoucang.tsv";

// The prefix keeps both kinds in one map without mixing them: token "ab" is stored as "zd:ab" or
// "tx:ab", so a token of one kind finds nothing when looked up as the other.
std::string sessionKey(SessionKind kind, std::string_view token) {
    return (kind == SessionKind::Catalogue ? "zd:" : "tx:") + std::string(token);
}

// Code points of valid UTF-8 without control characters or blanks; nothing otherwise.
std::optional<std::size_t> nameLength(std::string_view name) {
    // The ideographic space needs its own test, because the loop below would take its three bytes
    // for an ordinary character.
    if (name.find("\u3000") != std::string_view::npos) {
        return std::nullopt;
    }
    std::size_t count = 0;
    for (std::size_t i = 0; i < name.size(); ++count) {
        const auto lead = static_cast<unsigned char>(name[i]);
        std::size_t extra = 0;
        // Tab and newline are refused here too, so a name cannot split a row or a column of the
        // files.
        if (lead <= 0x20 || lead == 0x7F) {
            return std::nullopt;
        } else if (lead >= 0x80) {
            // The high bits of the lead byte tell how many bytes follow: 0xE5 & 0xF0 is 0xE0, so
            // two more. A stray continuation byte such as 0x80 matches no pattern, gets 0 and is
            // refused.
            extra = (lead & 0xE0) == 0xC0   ? 1
                    : (lead & 0xF0) == 0xE0 ? 2
                    : (lead & 0xF8) == 0xF0 ? 3
                                            : 0;
            if (extra == 0 || extra > name.size() - i - 1) {
                return std::nullopt;
            }
        }
        for (std::size_t k = 1; k <= extra; ++k) {
            if ((static_cast<unsigned char>(name[i + k]) & 0xC0) != 0x80) {
                return std::nullopt;
            }
        }
        i += extra + 1;
    }
    return count;
}

std::string hashPassword(const std::string& password) {
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    // With no prefix and no random bytes given, the library picks its default method and draws the
    // salt itself.
    if (crypt_gensalt_rn(nullptr, 0, nullptr, 0, setting, sizeof setting) == nullptr) {
        throw std::runtime_error("cannot make a password salt");
    }
    auto data = std::make_unique<crypt_data>();
    const char* hash = crypt_r(password.c_str(), setting, data.get());
    // crypt_r may report failure by a string starting with '*' instead of null; stored as a hash,
    // it would lock the account out.
    if (hash == nullptr || hash[0] == '*') {
        throw std::runtime_error("cannot hash the password");
    }
    // The hash points into data, so it must be copied into the returned string before data is
    // freed.
    return hash;
}

// The stored hash carries its own method and salt and so serves as the setting: the right password
// gives the same string again.
bool passwordMatches(const std::string& password, const std::string& stored) {
    auto data = std::make_unique<crypt_data>();
    const char* hash = crypt_r(password.c_str(), stored.c_str(), data.get());
    if (hash == nullptr || std::string_view(hash).size() != stored.size()) {
        return false;
    }
    // Differences are gathered over the full length instead of stopping at the first, so the time
    // taken does not tell how many leading bytes agree.
    unsigned char difference = 0;
    for (std::size_t i = 0; i < stored.size(); ++i) {
        difference |= static_cast<unsigned char>(hash[i] ^ stored[i]);
    }
    return difference == 0;
}

// Makes text fit for one column: each separator becomes one blank, so "a\tb" is stored as "a b".
// The limit counts bytes and is applied first.
std::string withoutBreaks(std::string_view text, std::size_t maxBytes) {
    std::string out;
    for (const char c : text.substr(0, maxBytes)) {
        out += (c == '\t' || c == '\n' || c == '\r' || c == '\0') ? ' ' : c;
    }
    return out;
}

std::vector<std::vector<std::string>> readRows(const std::string& path) {
    std::vector<std::vector<std::string>> rows;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::stringstream stream(line);
        std::string field;
        while (std::getline(stream, field, '\t')) {
            fields.push_back(field);
        }
        // getline gives no field after a final tab: "a\t" would yield one field, not two, and the
        // row would fail the column count in load.
        if (!line.empty() && line.back() == '\t') {
            fields.emplace_back();
        }
        rows.push_back(std::move(fields));
    }
    return rows;
}

// Written beside and renamed over, so a crash never leaves half a file. Not synced to the
// disk: every click of the site saves, and the site's own data may lose its last change.
void writeRows(const std::string& path, const std::string& content) {
    std::error_code ec;
    files::writeFileAtomically(path, content, 0644, ec, {.temporaryFolder = {}, .durable = false});
}

}  // namespace

std::string randomToken() {
    unsigned char bytes[24];
    std::size_t filled = 0;
    // getrandom may fill only part of the buffer, so the loop goes on from where it stopped.
    while (filled < sizeof bytes) {
        const ssize_t count = getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (count <= 0) {
            throw std::runtime_error("no random bytes");
        }
        filled += static_cast<std::size_t>(count);
    }
    return hexText(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

Accounts::Accounts(std::string folder) : folder_(std::move(folder)) {
    std::error_code ec;
    files::createFolders(folder_, ec, 0700);
    const UniqueFd held(lockAndLoad(false));
}

// Call with lock_ held once the object is shared, because load refills the maps. The lock sits on
// a file of its own: the data files are replaced by renaming, and a lock on one would stay with
// the replaced file. The caller must keep the descriptor until its save is done.
UniqueFd Accounts::lockAndLoad(bool change) const {
    UniqueFd fd(::open((folder_ + "/.suo").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (fd.valid()) {
        files::retryOnInterrupt([&] { return flock(fd.get(), change ? LOCK_EX : LOCK_SH); });
    }
    load();
    return fd;
}

// Accounts come first, since session and favourite rows count only when their account is known.
// Rows with another number of columns are passed over, and the next save drops them from the
// files.
void Accounts::load() const {
    accounts_.clear();
    sessions_.clear();
    favourites_.clear();
    for (const auto& row : readRows(folder_ + "/" + kAccountsFile)) {
        if (row.size() == 4) {
            accounts_[row[0]] = Account{row[0], row[1], row[2], std::atoll(row[3].c_str())};
        }
    }
    for (const auto& row : readRows(folder_ + "/" + kSessionsFile)) {
        if (row.size() == 2 && accounts_.count(row[1]) != 0) {
            sessions_[row[0]] = row[1];
        }
    }
    for (const auto& row : readRows(folder_ + "/" + kFavouritesFile)) {
        if (row.size() == 2 && accounts_.count(row[0]) != 0) {
            favourites_[row[0]].insert(row[1]);
        }
    }
}

// Column order and count must match what load expects. A favourites set that has become empty
// writes no row, so it is gone after the next load.
void Accounts::save() const {
    std::string accounts;
    for (const auto& [name, account] : accounts_) {
        accounts += name + "\t" + account.passwordHash + "\t" + account.referral + "\t" +
                    std::to_string(account.created) + "\n";
    }
    std::string sessions;
    for (const auto& [key, name] : sessions_) {
        sessions += key + "\t" + name + "\n";
    }
    std::string favourites;
    for (const auto& [name, fonts] : favourites_) {
        for (const std::string& font : fonts) {
            favourites += name + "\t" + font + "\n";
        }
    }
    writeRows(folder_ + "/" + kAccountsFile, accounts);
    writeRows(folder_ + "/" + kSessionsFile, sessions);
    writeRows(folder_ + "/" + kFavouritesFile, favourites);
}

std::variant<Account, std::string> Accounts::signIn(std::string_view name,
                                                    std::string_view password,
                                                    std::string_view referral) {
    const std::optional<std::size_t> length = nameLength(name);
    if (!length || *length < kMinNameLength || *length > kMaxNameLength) {
        return std::string("用户名需为 2 到 20 个字符，不能包含空格。");
    }
    // A NUL is refused because crypt_r reads a C string and would ignore whatever follows it.
    if (password.size() < kMinPasswordLength || password.size() > kMaxPasswordBytes ||
        password.find('\0') != std::string_view::npos) {
        return std::string("密码至少需要 6 个字符。");
    }
    const std::string secret(password);
    std::lock_guard guard(lock_);
    // The exclusive lock spans lookup and registration; otherwise two servers could both find a
    // name free, and the later save would overwrite the first account.
    const UniqueFd held(lockAndLoad(true));
    if (const auto found = accounts_.find(name); found != accounts_.end()) {
        if (!passwordMatches(secret, found->second.passwordHash)) {
            return std::string("用户名或密码不正确。");
        }
        return found->second;
    }
    Account account{std::string(name), hashPassword(secret),
                    withoutBreaks(referral, kMaxReferralBytes),
                    static_cast<std::int64_t>(std::time(nullptr))};
    accounts_[account.name] = account;
    save();
    return account;
}

// The name must already be registered, or the next load drops the session. The token is drawn
// before the locks, so a failure there changes nothing.
std::string Accounts::openSession(SessionKind kind, std::string_view name) {
    const std::string token = randomToken();
    std::lock_guard guard(lock_);
    const UniqueFd held(lockAndLoad(true));
    sessions_[sessionKey(kind, token)] = std::string(name);
    save();
    return token;
}

// Returns a copy, because the next load clears the map that holds the account.
std::optional<Account> Accounts::sessionAccount(SessionKind kind, std::string_view token) const {
    std::lock_guard guard(lock_);
    const UniqueFd held(lockAndLoad(false));
    const auto session = sessions_.find(sessionKey(kind, token));
    if (token.empty() || session == sessions_.end()) {
        return std::nullopt;
    }
    const auto account = accounts_.find(session->second);
    if (account == accounts_.end()) {
        return std::nullopt;
    }
    return account->second;
}

void Accounts::closeSession(SessionKind kind, std::string_view token) {
    std::lock_guard guard(lock_);
    const UniqueFd held(lockAndLoad(true));
    // An unknown token erases nothing and spares the rewrite of the files.
    if (sessions_.erase(sessionKey(kind, token)) != 0) {
        save();
    }
}

// No folder lock is taken: a ticket is known only to the object that issued it and must be
// redeemed there.
std::string Accounts::issueTicket(std::string_view name) {
    const std::string ticket = randomToken();
    std::lock_guard guard(lock_);
    const Clock::time_point now = Clock::now();
    // Tickets that were never redeemed would pile up without this sweep.
    std::erase_if(tickets_, [&](const auto& entry) { return entry.second.second < now; });
    tickets_[ticket] = {std::string(name), now + kTicketLifetime};
    return ticket;
}

std::optional<std::string> Accounts::redeemTicket(std::string_view ticket) {
    std::lock_guard guard(lock_);
    const auto found = tickets_.find(ticket);
    if (found == tickets_.end()) {
        return std::nullopt;
    }
    // Copies the pair, since the erase below invalidates the iterator. Erasing before the expiry
    // check uses up the ticket either way: one redeemed after 121 seconds gives nothing and is
    // gone.
    const auto [name, expires] = found->second;
    tickets_.erase(found);
    if (expires < Clock::now()) {
        return std::nullopt;
    }
    return name;
}

std::set<std::string> Accounts::favourites(std::string_view name) const {
    std::lock_guard guard(lock_);
    const UniqueFd held(lockAndLoad(false));
    const auto found = favourites_.find(name);
    return found == favourites_.end() ? std::set<std::string>() : found->second;
}

void Accounts::setFavourite(std::string_view name, std::string_view fontId, bool on) {
    std::lock_guard guard(lock_);
    const UniqueFd held(lockAndLoad(true));
    std::set<std::string>& fonts = favourites_[std::string(name)];
    // insert and erase both tell whether the set changed, so repeating a choice does not write the
    // files again.
    const bool changed =
        on ? fonts.insert(std::string(fontId)).second : fonts.erase(std::string(fontId)) != 0;
    if (changed) {
        save();
    }
}

}  // namespace zandrel::catalogue
