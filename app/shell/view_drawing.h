#pragma once

// How the catalogue's web views draw on this machine.

namespace zandrel::shell {

// Without a graphics processor the engine would composite its layers with Mesa's software
// renderer: over 100 MiB more in the web process and every frame drawn twice, and under load
// that compositing lost the web process now and then. Where only a software renderer draws,
// this turns on the engine's own switch against compositing (read when its first web
// context is made, so call it before, and passed on to its processes; it also spares the
// set-up of that renderer) and returns true: the views then draw without acceleration too.
bool drawWithoutCompositingWhereSoftwareOnly();

}  // namespace zandrel::shell
