/*
 * Fills the global table `gl` with the driver's entry points, found by name through EGL.
 * lookUpGlFunctions must succeed before other code calls through the table.
 */
#include "gl_functions.h"

#include <EGL/egl.h>
#include <string>

// All pointers are null until they are looked up.
GlFunctions gl{};

namespace {

// Looks up `name` into `pointer`; the first name not found is kept in
// `missing`.
template <typename Pointer>
void lookUp(Pointer& pointer, const char* name, const char*& missing)
{
    // The member's own type is deduced as Pointer, so the generic pointer from EGL is cast to the
    // right signature. EGL may return a non-null pointer even for a function the context does not
    // support.
    pointer = reinterpret_cast<Pointer>(eglGetProcAddress(name));
    if (pointer == nullptr && missing == nullptr) missing = name;
}

}  // namespace

Problem lookUpGlFunctions()
{
    const char* missing = nullptr;
    // Each line must pair a member with its own GL name: the cast accepts any function, so a wrong
    // pairing would still compile.
    lookUp(gl.createShaderProgramv, "glCreateShaderProgramv", missing);
    lookUp(gl.getProgramiv, "glGetProgramiv", missing);
    lookUp(gl.getProgramInfoLog, "glGetProgramInfoLog", missing);
    lookUp(gl.deleteProgram, "glDeleteProgram", missing);
    lookUp(gl.useProgram, "glUseProgram", missing);
    lookUp(gl.getActiveUniform, "glGetActiveUniform", missing);
    lookUp(gl.getUniformLocation, "glGetUniformLocation", missing);
    lookUp(gl.uniform1i, "glUniform1i", missing);
    lookUp(gl.uniform1f, "glUniform1f", missing);
    lookUp(gl.uniform2f, "glUniform2f", missing);
    lookUp(gl.uniform3f, "glUniform3f", missing);
    lookUp(gl.uniform2fv, "glUniform2fv", missing);
    lookUp(gl.uniform4fv, "glUniform4fv", missing);
    lookUp(gl.genFramebuffers, "glGenFramebuffers", missing);
    lookUp(gl.bindFramebuffer, "glBindFramebuffer", missing);
    lookUp(gl.checkFramebufferStatus, "glCheckFramebufferStatus", missing);
    lookUp(gl.genRenderbuffers, "glGenRenderbuffers", missing);
    lookUp(gl.bindRenderbuffer, "glBindRenderbuffer", missing);
    lookUp(gl.renderbufferStorage, "glRenderbufferStorage", missing);
    lookUp(gl.framebufferRenderbuffer, "glFramebufferRenderbuffer", missing);
    lookUp(gl.framebufferTexture2D, "glFramebufferTexture2D", missing);
    lookUp(gl.clampColor, "glClampColor", missing);
    lookUp(gl.activeTexture, "glActiveTexture", missing);
    // The lookups all run even after one fails, but the Problem names only the first missing
    // function.
    if (missing != nullptr) return Problem{std::string("the driver offers no ") + missing};
    return {};
}
