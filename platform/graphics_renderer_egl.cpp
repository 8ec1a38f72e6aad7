#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstring>
#include <vector>

#include "platform/graphics_renderer.h"

namespace zandrel::platform {
namespace {

bool listsExtension(const char* extensions, const char* name) {
    if (extensions == nullptr) {
        return false;
    }
    const size_t length = std::strlen(name);
    for (const char* at = std::strstr(extensions, name); at != nullptr;
         at = std::strstr(at + 1, name)) {
        const bool starts = at == extensions || at[-1] == ' ';
        const bool ends = at[length] == '\0' || at[length] == ' ';
        if (starts && ends) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool hasHardwareRenderer() {
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!listsExtension(clientExtensions, "EGL_EXT_device_enumeration") &&
        !listsExtension(clientExtensions, "EGL_EXT_device_base")) {
        return true;
    }
    auto queryDevices =
        reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
    auto queryDeviceString = reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(
        eglGetProcAddress("eglQueryDeviceStringEXT"));
    EGLint count = 0;
    if (queryDevices == nullptr || queryDeviceString == nullptr ||
        !queryDevices(0, nullptr, &count) || count <= 0) {
        return true;
    }
    std::vector<EGLDeviceEXT> devices(static_cast<size_t>(count));
    if (!queryDevices(count, devices.data(), &count)) {
        return true;
    }
    devices.resize(static_cast<size_t>(count));
    for (EGLDeviceEXT device : devices) {
        if (!listsExtension(queryDeviceString(device, EGL_EXTENSIONS),
                            "EGL_MESA_device_software")) {
            return true;
        }
    }
    return false;
}

}  // namespace zandrel::platform
