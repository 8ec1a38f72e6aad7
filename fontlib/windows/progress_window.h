#pragma once

#include <memory>
#include <string>

namespace zandrel::fontlib {

// A small window with one progress bar, shown on the calling thread while it lives. Does
// nothing where WindowThread allows no window.
class ProgressWindow {
public:
    explicit ProgressWindow(const std::string& title);
    ~ProgressWindow();
    ProgressWindow(const ProgressWindow&) = delete;
    ProgressWindow& operator=(const ProgressWindow&) = delete;

    void setPercent(int percent);

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

}  // namespace zandrel::fontlib
