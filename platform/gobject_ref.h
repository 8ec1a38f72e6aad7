#pragma once

#include <glib-object.h>

#include <utility>

namespace zandrel::forms {

// A strong reference to a GObject that can be copied, for the lambdas std::function keeps
// (g_autoptr owns a reference too, but cannot be copied). Toolkit code only.
template <typename T>
class GObjectRef {
public:
    GObjectRef() = default;
    // Adds a reference of its own.
    explicit GObjectRef(T* object) : object_(object) {
        if (object_ != nullptr) {
            g_object_ref(object_);
        }
    }
    GObjectRef(const GObjectRef& other) : GObjectRef(other.object_) {}
    GObjectRef(GObjectRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    GObjectRef& operator=(GObjectRef other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~GObjectRef() {
        if (object_ != nullptr) {
            g_object_unref(object_);
        }
    }

    T* get() const { return object_; }

private:
    T* object_ = nullptr;
};

}  // namespace zandrel::forms
