#pragma once

// What draws on this machine: a graphics processor, or only the CPU.

namespace zandrel::platform {

// Whether a graphics processor can draw: EGL lists a device that is not Mesa's software
// renderer (llvmpipe, softpipe). When EGL cannot list its devices the answer is yes, which
// leaves a program to its toolkit's own choice.
bool hasHardwareRenderer();

}  // namespace zandrel::platform
