#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include "common/unique_fd.h"

namespace zandrel::catalogue {

// 48 hex digits from the kernel's random source; throws std::runtime_error without one.
std::string randomToken();

// A local account of the site's login service.
struct Account {
    std::string name;
    std::string passwordHash;  // crypt(3) form
    std::string referral;      // the referral id handed over at registration
    std::int64_t created = 0;  // seconds since the epoch
};

// Which cookie a session belongs to: the catalogue's or the login service's.
enum class SessionKind { Catalogue, Login };

// Accounts, sessions, one-time login tickets and favourites, kept in a private folder of
// the user's so that a login and its favourites outlive a restart of the server. Safe to
// use from the server's worker threads, and from two servers at once (the program's own
// and the web-site launcher's): every use reads the files under a lock of the folder, and
// every change writes them before the lock goes.
class Accounts {
public:
    // Creates the folder (owner-only) when missing and reads what it holds.
    explicit Accounts(std::string folder);

    // Checks the password, or registers the name when it is new. Gives the account, or
    // the text to show the person when the name or password cannot be used.
    std::variant<Account, std::string> signIn(std::string_view name, std::string_view password,
                                              std::string_view referral);

    std::string openSession(SessionKind kind, std::string_view name);
    std::optional<Account> sessionAccount(SessionKind kind, std::string_view token) const;
    void closeSession(SessionKind kind, std::string_view token);

    // The login service hands the catalogue a ticket that is good once, for two minutes.
    std::string issueTicket(std::string_view name);
    std::optional<std::string> redeemTicket(std::string_view ticket);

    std::set<std::string> favourites(std::string_view name) const;
    void setFavourite(std::string_view name, std::string_view fontId, bool on);

private:
    using Clock = std::chrono::steady_clock;
    // Reads the files afresh, holding the folder's lock (exclusive for a change) until
    // the returned descriptor is closed.
    UniqueFd lockAndLoad(bool change) const;
    void load() const;
    void save() const;

    std::string folder_;
    mutable std::mutex lock_;
    mutable std::map<std::string, Account, std::less<>> accounts_;
    mutable std::map<std::string, std::string, std::less<>> sessions_;  // kind + token -> name
    std::map<std::string, std::pair<std::string, Clock::time_point>, std::less<>> tickets_;
    mutable std::map<std::string, std::set<std::string>, std::less<>> favourites_;
};

}  // namespace zandrel::catalogue
