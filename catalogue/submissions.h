#pragma once

#include <mutex>
#include <string>

namespace zandrel::catalogue {

// A font offered through the submission page.
struct Submission {
    std::string fontName;
    std::string designer;
    std::string licence;
    std::string link;
    std::string contact;
    std::string note;
    std::string account;  // the signed-in account, if any
};

// Keeps submissions, one line each, in a file of the site's data folder for the
// catalogue's maintainers to review.
class Submissions {
public:
    explicit Submissions(std::string folder) : folder_(std::move(folder)) {}
    // Stores it and gives its number (from 1); 0 when it could not be stored.
    int add(const Submission& submission);

private:
    std::string folder_;
    std::mutex lock_;
};

}  // namespace zandrel::catalogue
