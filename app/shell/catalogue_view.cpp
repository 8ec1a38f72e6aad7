#include "app/shell/catalogue_view.h"

#include <webkit2/webkit2.h>

namespace zandrel::shell {

CatalogueView::CatalogueView(forms::ViewSlot& slot) : view_(webkit_web_view_new()) {
    slot.setView(view_);
}

}  // namespace zandrel::shell
