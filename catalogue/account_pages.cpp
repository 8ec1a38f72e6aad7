/*
 * Builds the personal centre and the login page by filling a named part with values and handing
 * the result to render as the page's content. Each page has two forms, chosen by whether the
 * viewer or view carries a signed-in account. Names, referrals and error texts are escaped here,
 * before they are put into a part.
 */
#include <ctime>

#include "catalogue/html.h"
#include "catalogue/site_pages.h"
#include "common/ascii_case.h"

// The personal centre on the catalogue and the login page of the login service.
namespace zandrel::catalogue {
namespace {

// Takes seconds since the epoch and gives the day in the process's local time zone, so the same
// moment can show another date under another zone.
std::string dateOf(std::int64_t seconds) {
    const auto time = static_cast<std::time_t>(seconds);
    std::tm local{};
    localtime_r(&time, &local);
    // The text is UTF-8: a four-digit year takes 22 bytes plus the terminating null.
    char text[32];
    std::strftime(text, sizeof text, "%Y 年 %m 月 %d 日", &local);
    return text;
}

// The first character of a name, whole (a name may start with a Chinese character).
std::string initialOf(std::string_view name) {
    if (name.empty()) {
        return "?";
    }
    const auto lead = static_cast<unsigned char>(name.front());
    // The UTF-8 lead byte gives the character's length: 0xE5, which starts many Chinese
    // characters, gives 3. substr stops at the name's end.
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    std::string initial(name.substr(0, length));
    if (length == 1) {
        initial[0] = asciiUpper(initial[0]);
    }
    return initial;
}

}  // namespace

std::string SitePages::personalCentre(const Viewer& viewer, bool ticketRefused) const {
    // ticketRefused matters only here; with an account present it is ignored.
    if (!viewer.account) {
        const std::string notice =
            ticketRefused ? noticePart("warning", "登录已过期，请重新登录。") : "";
        return render(
            {"personal", "个人中心", "",
             fill("parts/welcome",
                  {{"notice", notice}, {"login", escapeMarkup(origins_.login) + "/denglu"}})});
    }
    const Account& account = *viewer.account;
    const std::string referral = account.referral.empty() ? "无" : escapeMarkup(account.referral);
    return render({"personal", "个人中心", "",
                   fill("parts/profile", {{"initial", escapeMarkup(initialOf(account.name))},
                                          {"name", escapeMarkup(account.name)},
                                          {"created", dateOf(account.created)},
                                          {"referral", referral},
                                          {"favouritesLink", link(kFavouritesPath)},
                                          {"favourites", std::to_string(viewer.favourites.size())},
                                          {"managementLink", link(kManagementPath)},
                                          {"settingsLink", link(kSettingsPath)},
                                          {"submissionLink", link(kSubmissionPath)}})});
}

// When signedInAs is set, the view's error, name and referral are not shown.
std::string SitePages::login(const LoginView& view) const {
    const std::string panel =
        view.signedInAs
            ? fill("parts/login_continue", {{"name", escapeMarkup(*view.signedInAs)}})
            : fill("parts/login_form",
                   {{"error",
                     view.error.empty() ? "" : noticePart("error", escapeMarkup(view.error))},
                    {"name", escapeMarkup(view.name)},
                    {"referral", escapeMarkup(view.referral)}});
    return render({"login", "登录", "",
                   fill("parts/login", {{"panel", panel}, {"back", link(kPersonalCentrePath)}})});
}

}  // namespace zandrel::catalogue
