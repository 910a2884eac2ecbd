#include "encoder_pipe.h"

#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "children.h"
#include "frame_format.h"
#include "mp4_file.h"
#include "sudden_end.h"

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

static std::string videoInWorkFolder(const EncoderPipe& encoder)
{
    return encoder.workFolder + "/" + VIDEO_FILE_NAME;
}

// Removes the work folder and whatever the encoder left in it.
static void removeWorkFolder(EncoderPipe& encoder)
{
    if (encoder.workFolder.empty()) return;
    const std::string video = videoInWorkFolder(encoder);
    unlink(video.c_str());
    rmdir(encoder.workFolder.c_str());
    untrackTemporaryPath(video.c_str());
    untrackTemporaryPath(encoder.workFolder.c_str());
    if (encoder.folderLock >= 0) close(encoder.folderLock);
    encoder.folderLock = -1;
    encoder.workFolder.clear();
}

// The work folders are named ".capture_1920x1080.mp4.XXXXXX".
static bool isWorkFolderName(const char* name)
{
    const std::string prefix = std::string(".") + VIDEO_FILE_NAME + ".";
    return std::strncmp(name, prefix.c_str(), prefix.size()) == 0 && std::strlen(name) == prefix.size() + 6;
}

// A capture holds a lock on its work folder for as long as it runs. A work
// folder that nobody holds was left by a capture that was killed before it
// could remove it: its video is unfinished, and it is removed now. Anything
// else in it is not this program's to remove; the folder is then named.
static void removeAbandonedWorkFolders(const std::string& folderPrefix)
{
    DIR* here = opendir(folderPrefix.c_str());
    if (!here) return;
    while (const dirent* entry = readdir(here)) {
        if (!isWorkFolderName(entry->d_name)) continue;
        const std::string folder = folderPrefix + entry->d_name;
        const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            unlink((folder + "/" + VIDEO_FILE_NAME).c_str());
            if (rmdir(folder.c_str()) == 0)
                std::fprintf(stderr, "mirasynth: removed %s, the unfinished video of a capture that was killed\n",
                             entry->d_name);
            else
                std::fprintf(stderr, "mirasynth: %s was left by a capture that was killed; it is not removed: %s\n",
                             entry->d_name, std::strerror(errno));
        }
        close(fd);
    }
    closedir(here);
}

bool openEncoderPipe(EncoderPipe& encoder, bool quiet)
{
    std::signal(SIGPIPE, SIG_IGN);
    encoder = EncoderPipe{};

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
    removeAbandonedWorkFolders(folderPrefix);
    std::string folder = folderPrefix + "." + VIDEO_FILE_NAME + ".XXXXXX";
    if (!mkdtemp(folder.data())) {
        const int err = errno;
        std::fprintf(stderr, "mirasynth: cannot make a folder for %s: %s\n", VIDEO_FILE_NAME, std::strerror(err));
        return false;
    }
    encoder.workFolder = folder;
    encoder.videoPath = folderPrefix + VIDEO_FILE_NAME;
    trackTemporaryPath(videoInWorkFolder(encoder).c_str(), false);
    trackTemporaryPath(folder.c_str(), true);
    encoder.folderLock = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (encoder.folderLock >= 0) flock(encoder.folderLock, LOCK_EX | LOCK_NB);

    // Both ends close on exec: the encoder gets only its standard input.
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        const int err = errno;
        removeWorkFolder(encoder);
        return failToStart(std::strerror(err));
    }

    ChildStart start;
    start.program = ENCODER_COMMAND[0];
    start.searchPath = true;
    start.argv = const_cast<char* const*>(ENCODER_COMMAND);
    start.stdinFd = ends[0];
    start.workFolder = encoder.workFolder.c_str();
    start.stderrFd = quiet ? open("/dev/null", O_WRONLY | O_CLOEXEC) : -1;
    pid_t pid = -1;
    const int error = startChild(start, pid);
    close(ends[0]);
    if (start.stderrFd >= 0) close(start.stderrFd);
    if (error != 0) {
        close(ends[1]);
        removeWorkFolder(encoder);
        return failToStart(describeStartError(start, error).c_str());
    }

    encoder.stream = fdopen(ends[1], "wb");
    encoder.pid = pid;
    if (!encoder.stream) {
        int fdopenError = errno;
        close(ends[1]);
        waitForChild(pid);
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

std::string closeEncoderPipe(EncoderPipe& encoder)
{
    // A failed close only means that buffered bytes did not get through; the
    // encoder's own exit status tells what became of the video.
    if (encoder.stream) std::fclose(encoder.stream);
    encoder.stream = nullptr;
    if (encoder.pid < 0) return "";
    int status = waitForChild(encoder.pid);
    encoder.pid = -1;
    std::string problem = describeChildExit(ENCODER_COMMAND[0], status);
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
    killChild(encoder.pid);
    closeEncoderPipe(encoder);
}
