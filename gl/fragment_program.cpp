/*
 * Links fragment shader strings into programs, sets the scene's V uniform and makes float render
 * targets. The newer GL calls go through the `gl` table, which must be filled first. The program
 * builder reports a failure in words, with the driver's log where there is one; makeFloatTarget
 * answers only true or false, so its caller words the Problem.
 */
#include "fragment_program.h"

#include <cstdio>
#include <string>
#include <vector>

#include "gl_functions.h"

Problem createFragmentProgram(const char* source, const char* name, GLuint& program)
{
    return createFragmentProgram(&source, 1, name, program);
}

Problem createFragmentProgram(const char* const* sources, int count, const char* name, GLuint& program)
{
    program = 0;
    const std::string what = std::string("the ") + name;

    // NUL-terminated strings, so no length array.
    const GLuint made = gl.createShaderProgramv(GL_FRAGMENT_SHADER, count, sources);
    // Zero means that no program object exists, so there is no log to ask for and the GL error is
    // all that can be reported.
    if (made == 0) {
        char error[64];
        std::snprintf(error, sizeof error, ": glCreateShaderProgramv failed (GL error 0x%04X)", unsigned(glGetError()));
        return Problem{"cannot build " + what + error};
    }
    GLint linked = GL_FALSE;
    gl.getProgramiv(made, GL_LINK_STATUS, &linked);
    if (linked == GL_TRUE) {
        program = made;
        return {};
    }

    // The program's log holds the shader's compile log as well.
    GLint logLength = 0;
    gl.getProgramiv(made, GL_INFO_LOG_LENGTH, &logLength);
    // At least one zero byte, so that a driver reporting a log length of 0 still leaves a
    // terminated, empty string to read.
    std::vector<char> log(size_t(logLength > 0 ? logLength : 1), '\0');
    gl.getProgramInfoLog(made, GLsizei(log.size()), nullptr, log.data());
    gl.deleteProgram(made);
    std::string text(log.data());
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return Problem{what + " does not link:\n" + text};
}

void setSceneTime(GLuint program, const FrameSize& size, int t)
{
    // A program without an active V gives location -1, which glUniform3f silently ignores.
    const GLint location = gl.getUniformLocation(program, "V");
    gl.uniform3f(location, float(size.width), float(size.height), float(t));
}

bool makeFloatTarget(GLenum internalFormat, GLenum format, int width, int height, GLuint& texture,
                     GLuint& framebuffer)
{
    GLint before = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &before);
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // The default minifying filter wants mipmaps; with level 0 alone the texture would be
    // incomplete and could not be sampled.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(internalFormat), width, height, 0, format, GL_FLOAT, nullptr);
    gl.genFramebuffers(1, &framebuffer);
    gl.bindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl.framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    const bool complete = gl.checkFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    gl.bindFramebuffer(GL_FRAMEBUFFER, GLuint(before));
    gl.clampColor(GL_CLAMP_FRAGMENT_COLOR, GL_FALSE);
    gl.clampColor(GL_CLAMP_READ_COLOR, GL_FALSE);
    return complete && glGetError() == GL_NO_ERROR;
}
