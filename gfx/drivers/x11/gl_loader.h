// SPDX-License-Identifier: GPL-2.0-or-later
// libGL loaded at run time: the GLX and GL entry points the OpenGL driver and programs that
// draw with OpenGL use. Include only from files that may see X11 and GLX headers.
#pragma once
#include <GL/glx.h>

namespace kx::gfx {

struct GlEntryPoints {
  void* library;
  // Context creation, looked up with the library: a missing one refuses the library.
  GLXContext (*CreateContext)(::Display*, XVisualInfo*, GLXContext, Bool);
  Bool (*MakeCurrent)(::Display*, GLXDrawable, GLXContext);
  void (*DestroyContext)(::Display*, GLXContext);
  // The rest of the GLX core the driver needs: the plain visual choice, the buffer swap,
  // the extension and version queries.
  XVisualInfo* (*ChooseVisual)(::Display*, int, int*);
  void (*SwapBuffers)(::Display*, GLXDrawable);
  Bool (*QueryExtension)(::Display*, int*, int*);
  Bool (*QueryVersion)(::Display*, int*, int*);
  // Probe entries, looked up while the probe context is current.
  void (*(*GetProcAddress)(const GLubyte*))();
  const char* (*QueryExtensionsString)(::Display*, int);
  // The GL entry points, in this order; only glEnable and glGetString serve the driver.
  void (*Enable)(GLenum);
  void (*Disable)(GLenum);
  const GLubyte* (*GetString)(GLenum);
  void (*Viewport)(GLint, GLint, GLsizei, GLsizei);
  void (*MatrixMode)(GLenum);
  void (*LoadIdentity)();
  void (*Ortho)(GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble);
  void (*ShadeModel)(GLenum);
  void (*DepthMask)(GLboolean);
  void (*ClearColor)(GLclampf, GLclampf, GLclampf, GLclampf);
  void (*Clear)(GLbitfield);
  void (*GenTextures)(GLsizei, GLuint*);
  void (*DeleteTextures)(GLsizei, const GLuint*);
  void (*BindTexture)(GLenum, GLuint);
  void (*TexImage2D)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*);
  // Framebuffer configurations (GLX 1.3), present only when the probe found them.
  GLXFBConfig* (*ChooseFBConfig)(::Display*, int, const int*, int*);
  XVisualInfo* (*GetVisualFromFBConfig)(::Display*, GLXFBConfig);
};

// dlopen("libGL.so.1") and the context and core GLX entries. False (and everything
// released) when the library or one of them is missing.
bool LoadGlLibrary(GlEntryPoints* gl);

// With a context current: the GLX proc-address entry, the GLX extension string entry and
// the 15 GL entries. False when one of the GL entries is missing.
bool LoadGlProbeEntries(GlEntryPoints* gl);

// The framebuffer configuration entries when the display's GLX is 1.3 or later; false
// (entries null) otherwise.
bool LoadGlConfigEntries(GlEntryPoints* gl, ::Display* display);

// dlclose and forget every entry; the vendor library and driver libGL loaded stay mapped.
void UnloadGlLibrary(GlEntryPoints* gl);

// The name of the library looked up.
inline constexpr const char* GL_LIBRARY_NAME = "libGL.so.1";

}  // namespace kx::gfx
