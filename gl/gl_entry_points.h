// GL declarations for the video renderer, and the three entry points the
// frame loop calls every frame, looked up by name once the context is current.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

struct GlEntryPoints {
    PFNGLUSEPROGRAMPROC glUseProgram = nullptr;
    PFNGLGETUNIFORMLOCATIONPROC glGetUniformLocation = nullptr;
    PFNGLUNIFORM3FPROC glUniform3f = nullptr;
};

// Filled by openGraphicsContext; used by the frame loop.
extern GlEntryPoints glEntryPoints;
