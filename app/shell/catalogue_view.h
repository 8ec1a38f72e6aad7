#pragma once

#include "platform/forms.h"

namespace zandrel::shell {

// The embedded browser that shows the catalogue, placed in the main window's view slot.
class CatalogueView {
public:
    explicit CatalogueView(forms::ViewSlot& slot);
    void* webView() const { return view_; }

private:
    void* view_;
};

}  // namespace zandrel::shell
