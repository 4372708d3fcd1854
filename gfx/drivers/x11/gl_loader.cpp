// SPDX-License-Identifier: GPL-2.0-or-later
// libGL loaded at run time, so that the program starts (and the other drivers run) on a
// system without it.
#include "gfx/drivers/x11/gl_loader.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <string>
#include <vector>

namespace kx::gfx {

namespace {
template <typename Fn>
bool Find(void* library, const char* name, Fn* out) {
  *out = reinterpret_cast<Fn>(dlsym(library, name));
  return *out != nullptr;
}
}  // namespace

bool LoadGlLibrary(GlEntryPoints* gl) {
  std::memset(gl, 0, sizeof *gl);
  // RTLD_NODELETE: the GLX side of libGL hooks the X connection's close; the code must stay
  // mapped until the window side closes the display, which happens after the driver lets go.
  gl->library = dlopen(GL_LIBRARY_NAME, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!gl->library) return false;
  void* lib = gl->library;
  const bool ok = Find(lib, "glXCreateContext", &gl->CreateContext) &&
                  Find(lib, "glXMakeCurrent", &gl->MakeCurrent) &&
                  Find(lib, "glXDestroyContext", &gl->DestroyContext) &&
                  Find(lib, "glXChooseVisual", &gl->ChooseVisual) &&
                  Find(lib, "glXSwapBuffers", &gl->SwapBuffers) &&
                  Find(lib, "glXQueryExtension", &gl->QueryExtension) &&
                  Find(lib, "glXQueryVersion", &gl->QueryVersion);
  if (!ok) UnloadGlLibrary(gl);
  return ok;
}

bool LoadGlProbeEntries(GlEntryPoints* gl) {
  void* lib = gl->library;
  if (!Find(lib, "glXGetProcAddressARB", &gl->GetProcAddress))
    Find(lib, "glXGetProcAddress", &gl->GetProcAddress);
  Find(lib, "glXQueryExtensionsString", &gl->QueryExtensionsString);
  return Find(lib, "glEnable", &gl->Enable) && Find(lib, "glDisable", &gl->Disable) &&
         Find(lib, "glGetString", &gl->GetString) && Find(lib, "glViewport", &gl->Viewport) &&
         Find(lib, "glMatrixMode", &gl->MatrixMode) &&
         Find(lib, "glLoadIdentity", &gl->LoadIdentity) && Find(lib, "glOrtho", &gl->Ortho) &&
         Find(lib, "glShadeModel", &gl->ShadeModel) && Find(lib, "glDepthMask", &gl->DepthMask) &&
         Find(lib, "glClearColor", &gl->ClearColor) && Find(lib, "glClear", &gl->Clear) &&
         Find(lib, "glGenTextures", &gl->GenTextures) &&
         Find(lib, "glDeleteTextures", &gl->DeleteTextures) &&
         Find(lib, "glBindTexture", &gl->BindTexture) &&
         Find(lib, "glTexImage2D", &gl->TexImage2D);
}

bool LoadGlConfigEntries(GlEntryPoints* gl, ::Display* display) {
  gl->ChooseFBConfig = nullptr;
  gl->GetVisualFromFBConfig = nullptr;
  int major = 0, minor = 0;
  if (!gl->QueryVersion(display, &major, &minor) || major < 1 || (major == 1 && minor < 3)) return false;
  if (!Find(gl->library, "glXChooseFBConfig", &gl->ChooseFBConfig) ||
      !Find(gl->library, "glXGetVisualFromFBConfig", &gl->GetVisualFromFBConfig)) {
    gl->ChooseFBConfig = nullptr;
    gl->GetVisualFromFBConfig = nullptr;
    return false;
  }
  return true;
}

namespace {
// libGL hands the work to a vendor library, which loads the hardware's (or the software
// rasteriser's) driver; both are let go when the display closes, with blocks of theirs still
// allocated. Kept mapped, a later mode set needs no second load, and what they hold stays
// theirs instead of becoming memory no loaded code can name.
void KeepGlVendorLoaded() {
  std::vector<std::string> names;  // opened after the walk, which holds the loader's lock
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* out) {
        const char* name = info->dlpi_name;
        if (name && (std::strstr(name, "/dri/") || std::strstr(name, "libGLX_"))) {
          static_cast<std::vector<std::string>*>(out)->emplace_back(name);
        }
        return 0;
      },
      &names);
  for (const std::string& name : names) dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}
}  // namespace

void UnloadGlLibrary(GlEntryPoints* gl) {
  if (gl->library) {
    KeepGlVendorLoaded();
    dlclose(gl->library);
  }
  std::memset(gl, 0, sizeof *gl);
}

}  // namespace kx::gfx
