#include "file_children.h"

#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "frame_pipes.h"
#include "interrupts.h"
#include "stall_watch.h"

namespace {

// Waits for a child whose input was ended, watched, and finishes its relay:
// how it ended or that it stalled, its last line left for the caller.
FileChildEnd waitFileChild(FileChild& child)
{
    FileChildEnd its;
    if (child.child.pid < 0) {
        finishRelay(child.messages);
        return its;
    }
    StallWatch watch;
    const WatchedEnd end = finishWatchedChild(child.child, watch);
    its.stalled = end.stalled;
    its.problem = end.problem;
    if (its.stalled) its.problem.what = stalledText(watch, child.name);
    finishRelay(child.messages);
    if (!its.problem && child.checkFile)
        its.problem = child.checkFile(temporaryPath(child.folder), child.folder.finalName);
    return its;
}

}  // namespace

Problem startFileChild(FileChild& child, const FileChildPlace& place)
{
    ignoreBrokenPipes();
    if (Problem why = createTemporary(child.folder, place.folder, place.fileName, TemporaryKind::FOLDER, place.leftover))
        return Problem{"cannot make a folder for " + place.fileName + ": " + why.what};
    Child& process = child.child;
    process.in.kind = StreamKind::PIPE;
    process.err.kind = StreamKind::PIPE;
    process.workFolderFd = child.folder.fd;
    if (Problem why = startChild(process)) {
        discardTemporary(child.folder);
        return Problem{"cannot start " + child.name + ": " + why.what};
    }
    child.fd = process.in.fd;
    fcntl(child.fd, F_SETFL, fcntl(child.fd, F_GETFL) | O_NONBLOCK);
    if (Problem why = startRelay(child.messages, process.err.fd, place.messagesTo, place.holdRedrawnLines)) {
        abandonFileChild(child);
        return Problem{"cannot start " + child.name + ": " + why.what};
    }
    enlargeFramePipe(child.fd);
    return {};
}

void endFileChildInput(FileChild& child)
{
    if (child.fd >= 0) close(child.fd);
    child.fd = -1;
}

FileChildrenEnd finishFileChildren(std::span<FileChild* const> children, bool keep)
{
    FileChildrenEnd end;
    end.children.resize(children.size());
    for (FileChild* child : children) endFileChildInput(*child);
    std::vector<bool> running(children.size());
    for (size_t k = 0; k < children.size(); ++k) {
        FileChild& child = *children[k];
        FileChildEnd& its = end.children[k];
        running[k] = child.child.pid >= 0;
        its = waitFileChild(child);
        its.lastLine = lastLine(child.messages.tail);
        if (its.problem && end.failed < 0) end.failed = int(k);
    }
    for (size_t k = 0; k < children.size() && end.failed < 0 && keep; ++k) {
        FileChild& child = *children[k];
        if (!running[k]) continue;
        if (Problem why = commitTemporary(child.folder)) {
            end.failed = int(k);
            end.children[k].problem = Problem{"cannot move " + child.folder.finalName + " into place: " + why.what};
        }
    }
    for (FileChild* child : children) discardTemporary(child->folder);
    return end;
}

void abandonFileChild(FileChild& child)
{
    killChild(child.child.pid);
    FileChild* const one[] = {&child};
    (void)finishFileChildren(one, false);
}
