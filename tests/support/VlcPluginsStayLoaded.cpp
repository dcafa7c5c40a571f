// Linked into the sanitizer build's tests that play through the real libVLC.
//
// libVLC unloads its plugins when its last instance is released, and Mesa unloads its GL driver
// when libVLC's OpenGL output lets go of it. The leak check at exit then finds those libraries'
// own allocations at addresses no loaded library holds: it can neither tell whose they are nor
// match them against the suppressions, and it reads the process's memory map again for every
// such address, which takes minutes. One instance held for the whole test process, and the GL
// driver opened so that it is never unloaded, keep them mapped until the check has run.

#include <dlfcn.h>
#include <vlc/vlc.h>

namespace {

libvlc_instance_t* const pluginsStayLoaded = libvlc_new(0, nullptr);

#ifdef VISTOMAR_MESA_GL_DRIVER
void* const glDriverStaysLoaded = dlopen(VISTOMAR_MESA_GL_DRIVER, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
#endif

} // namespace
