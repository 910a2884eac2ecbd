#include "encoder_pipe.h"

#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "frame_format.h"
#include "mp4_check.h"

extern char** environ;

const char* const ENCODER_COMMAND[] = {
    "ffmpeg", "-y", "-f", "rawvideo", "-vcodec", "rawvideo", "-s", "1920x1080", "-pix_fmt", "rgb24",
    "-framerate", "60", "-i", "-", "-c:v", "libx264", "-crf", "10", "-preset", "slow", "-vf", "vflip",
    VIDEO_FILE_NAME, nullptr,
};

static bool failToStart(const char* reason)
{
    std::fprintf(stderr, "mirasynth: cannot start the encoder %s: %s\n", ENCODER_COMMAND[0], reason);
    return false;
}

static int waitForExit(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

static std::string videoInWorkFolder(const EncoderPipe& encoder)
{
    return encoder.workFolder + "/" + VIDEO_FILE_NAME;
}

// Removes the work folder and whatever the encoder left in it.
static void removeWorkFolder(EncoderPipe& encoder)
{
    if (encoder.workFolder.empty()) return;
    unlink(videoInWorkFolder(encoder).c_str());
    rmdir(encoder.workFolder.c_str());
    encoder.workFolder.clear();
}

bool openEncoderPipe(EncoderPipe& encoder)
{
    std::signal(SIGPIPE, SIG_IGN);

    // Absolute paths: the video goes to the folder that is current now.
    char* here = getcwd(nullptr, 0);
    if (!here) {
        const int err = errno;
        std::fprintf(stderr, "mirasynth: cannot tell the current folder for %s: %s\n", VIDEO_FILE_NAME,
                     std::strerror(err));
        return false;
    }
    const std::string folderPrefix = std::string(here) + "/";
    std::free(here);
    std::string folder = folderPrefix + "." + VIDEO_FILE_NAME + ".XXXXXX";
    if (!mkdtemp(folder.data())) {
        const int err = errno;
        std::fprintf(stderr, "mirasynth: cannot make a folder for %s: %s\n", VIDEO_FILE_NAME, std::strerror(err));
        return false;
    }
    encoder.workFolder = folder;
    encoder.videoPath = folderPrefix + VIDEO_FILE_NAME;

    // Both ends close on exec: the encoder gets only its standard input.
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        const int err = errno;
        removeWorkFolder(encoder);
        return failToStart(std::strerror(err));
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
    posix_spawn_file_actions_addchdir_np(&actions, encoder.workFolder.c_str());
    posix_spawnattr_init(&attributes);
    // Its own process group, default handling of the signals this program
    // ignores or catches, and nothing blocked.
    sigset_t defaults, none;
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGXFSZ}) sigaddset(&defaults, sig);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

    pid_t pid = -1;
    // posix_spawnp reports a failed exec (ffmpeg not on PATH, not executable)
    // as its result, so a missing encoder is known here.
    int error = posix_spawnp(&pid, ENCODER_COMMAND[0], &actions, &attributes,
                             const_cast<char* const*>(ENCODER_COMMAND), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(ends[0]);
    if (error != 0) {
        close(ends[1]);
        removeWorkFolder(encoder);
        if (error == ENOENT) return failToStart("not found on PATH");
        return failToStart(std::strerror(error));
    }

    encoder.stream = fdopen(ends[1], "wb");
    encoder.pid = pid;
    if (!encoder.stream) {
        int fdopenError = errno;
        close(ends[1]);
        waitForExit(pid);
        encoder.pid = -1;
        removeWorkFolder(encoder);
        return failToStart(std::strerror(fdopenError));
    }
    return true;
}

bool writeEncoderFrame(EncoderPipe& encoder, const unsigned char* frame)
{
    if (std::fwrite(frame, 1, FRAME_BYTES, encoder.stream) != size_t(FRAME_BYTES)) return false;
    return std::fflush(encoder.stream) == 0;
}

static std::string describeExit(int status)
{
    const std::string name = ENCODER_COMMAND[0];
    if (status < 0) return "cannot wait for " + name + ": " + std::strerror(errno);
    if (WIFEXITED(status)) {
        if (WEXITSTATUS(status) == 0) return "";
        if (WEXITSTATUS(status) == 127) return name + " could not be run (exit status 127)";
        return name + " exited with status " + std::to_string(WEXITSTATUS(status));
    }
    if (WIFSIGNALED(status)) return name + " was ended by signal " + std::to_string(WTERMSIG(status));
    return name + " ended abnormally";
}

std::string closeEncoderPipe(EncoderPipe& encoder)
{
    // A failed close only means that buffered bytes did not get through; the
    // encoder's own exit status tells what became of the video.
    if (encoder.stream) std::fclose(encoder.stream);
    encoder.stream = nullptr;
    if (encoder.pid < 0) return "";
    int status = waitForExit(encoder.pid);
    encoder.pid = -1;
    std::string problem = describeExit(status);
    // ffmpeg can exit with status 0 although writing the end of the file
    // failed (a full disk): the file itself tells.
    const std::string video = videoInWorkFolder(encoder);
    if (problem.empty() && !isCompleteMp4(video.c_str()))
        problem = std::string(ENCODER_COMMAND[0]) + " left " + VIDEO_FILE_NAME + " incomplete";
    if (problem.empty() && std::rename(video.c_str(), encoder.videoPath.c_str()) != 0)
        problem = std::string("cannot move ") + VIDEO_FILE_NAME + " into place: " + std::strerror(errno);
    removeWorkFolder(encoder);
    return problem;
}

void abandonEncoderPipe(EncoderPipe& encoder)
{
    if (encoder.pid > 0) kill(encoder.pid, SIGKILL);
    closeEncoderPipe(encoder);
}
