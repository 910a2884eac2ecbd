/*
 * Keeps one encoded sound and its record per folder, and tells whether that pair still fits a
 * given mix. A caller names the mix with mixDigest, hands that digest to keptMovieSound, and on a
 * Problem hands the same digest to makeMovieSound, which works on two files in memory and touches
 * the folder last, through keep. The record ties the pair together: soundRecordText and
 * parseSoundRecord must agree on it line for line, and its two digests let a later run refuse a
 * sound of another mix or with changed bytes.
 */
#include "movie_sound.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>

#include "descriptor_io.h"
#include "file_digest.h"
#include "scope_exit.h"
#include "sha256.h"
#include "sound_headroom.h"
#include "temporary_files.h"
#include "whole_files.h"

namespace {

// Written by soundRecordText and compared whole by parseSoundRecord, so changing it makes the
// records already kept unreadable, and their sounds are refused.
constexpr const char* FORMAT_LINE = "mirasynth movie sound 1";
constexpr const char* LEFTOVER = "the unfinished sound of a movie whose maker was killed";

std::string recordName()
{
    return std::string(MOVIE_SOUND_NAME) + ".record";
}

// A finite number, the whole of `text`.
bool readNumber(const std::string& text, double& value)
{
    // strtod reads nothing from an empty text and leaves `end` at its terminator, which the test
    // below would take for a whole number, 0.
    if (text.empty()) return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // "0.5x" stops at the x and is refused; "inf", "nan" and a number too large for a double are
    // read to their end but are not finite.
    return *end == '\0' && std::isfinite(value);
}

}  // namespace

std::string soundRecordText(const SoundRecord& record)
{
    char numbers[160];
    // 17 significant digits bring a double back exactly when read again. Such a number takes at
    // most 24 characters, so the three with their names stay near 100, within the buffer.
    std::snprintf(numbers, sizeof numbers, "gain: %.17g\ntrue peak: %.17g\nloudness: %.17g\n", record.gain,
                  record.loudness.truePeakDbtp, record.loudness.integratedLufs);
    return std::string(FORMAT_LINE) + "\nmix: " + record.mix + "\n" + numbers + "sha256: " + record.sha256 + "\n";
}

Problem parseSoundRecord(const std::string& text, SoundRecord& record)
{
    // In the order soundRecordText writes them; the indices into `values` below rely on it.
    const char* const names[] = {"mix", "gain", "true peak", "loudness", "sha256"};
    std::istringstream lines(text);
    std::string line;
    if (!std::getline(lines, line) || line != FORMAT_LINE) return Problem{"it is no movie sound record"};
    std::string values[5];
    for (int k = 0; k < 5; ++k) {
        const std::string start = std::string(names[k]) + ": ";
        // A line shorter than its "name: " compares unequal too, so the substr below starts within
        // the line.
        if (!std::getline(lines, line) || line.compare(0, start.size(), start) != 0)
            return Problem{"it has no field \"" + std::string(names[k]) + "\" where it belongs"};
        values[k] = line.substr(start.size());
    }
    // The newline that ends the last field gives no further line, but one more empty line does,
    // and is refused.
    if (std::getline(lines, line)) return Problem{"it holds more than its fields"};
    // Filled apart, so that the caller's record stays as it was when a later test fails.
    SoundRecord read;
    read.mix = values[0];
    read.sha256 = values[4];
    if (!isSha256Text(read.mix) || !isSha256Text(read.sha256)) return Problem{"a digest of it is no SHA-256"};
    // A gain of 1 is a mix left as it was; the peak and the loudness need only be finite.
    if (!readNumber(values[1], read.gain) || !readNumber(values[2], read.loudness.truePeakDbtp) ||
        !readNumber(values[3], read.loudness.integratedLufs) || read.gain <= 0 || read.gain > 1)
        return Problem{"a number of it is out of its range"};
    record = read;
    return {};
}

namespace {

// What the file `fd` holds, from its start.
Problem readDescriptor(int fd, std::string& bytes)
{
    if (lseek(fd, 0, SEEK_SET) != 0) return Problem{std::strerror(errno)};
    return readAll(fd, bytes);
}

// Puts the sound and its record in place in `dir`, each written under a
// temporary name and renamed when whole, the sound first: a record names
// only a sound that is there.
Problem keep(const std::string& dir, const std::string& sound, const std::string& record)
{
    // If the second turn fails, the new sound stands beside the old record or none; keptMovieSound
    // then refuses it unless that record names these very bytes.
    for (const auto& [name, bytes] : {std::pair{std::string(MOVIE_SOUND_NAME), &sound},
                                      std::pair{recordName(), &record}}) {
        Temporary file;
        // Runs at the end of each turn, after a commit as well as after a failed step.
        ScopeExit discard([&] { discardTemporary(file); });
        Problem why = createTemporary(file, dir, name, TemporaryKind::FILE, LEFTOVER);
        if (!why) why = writeAll(file.fd, bytes->data(), bytes->size());
        if (!why) why = commitTemporary(file);
        if (why) return why;
    }
    return {};
}

MovieSound failure(const std::string& what)
{
    MovieSound sound;
    sound.problem = Problem{what};
    return sound;
}

}  // namespace

// Hashes the floats as they lie in memory, so a change in a single sample gives another name.
std::string mixDigest(const SoundtrackMix& mix)
{
    Sha256 hash = startSha256();
    addToSha256(hash, mix.samples.data(), mix.samples.size() * sizeof(float));
    return finishSha256(hash);
}

// The cheap tests come first: the record's text, then the mix it names, and only then the hashing
// of the whole sound file.
MovieSound keptMovieSound(const std::string& dir, const std::string& digest)
{
    const std::string path = dir + "/" + MOVIE_SOUND_NAME;
    std::string text;
    if (Problem problem = readTextFile(dir + "/" + recordName(), text)) return failure(problem.what);
    SoundRecord record;
    if (Problem problem = parseSoundRecord(text, record)) return failure(problem.what);
    if (record.mix != digest) return failure("it is the sound of another mix");
    // The SHA-256 of the file as text, not its contents.
    std::string bytes;
    if (Problem problem = fileDigest(path, bytes)) return failure(problem.what);
    if (bytes != record.sha256) return failure("its bytes are not those its record names");
    MovieSound sound;
    sound.path = path;
    sound.sha256 = record.sha256;
    sound.gain = record.gain;
    sound.loudness = record.loudness;
    return sound;
}

// `digest` is written into the record as given, without being computed again; one of another mix
// would make later runs take this sound for that mix's.
MovieSound makeMovieSound(const std::string& dir, const SoundtrackMix& mix, const std::string& digest,
                          const std::string& movie)
{
    // The mix and the trials are files in memory, which go with this
    // process however it ends; only the sound that fits is written into
    // the folder, under a temporary name until whole. ffmpeg gets them as
    // its descriptors, not by names that someone else could swap.
    const int samples = memfd_create("mirasynth-mix", MFD_CLOEXEC);
    const int encoded = memfd_create("mirasynth-sound", MFD_CLOEXEC);
    // Set before the test below, so that if only one of the two could be made, it is closed.
    ScopeExit closeFiles([&] {
        if (samples >= 0) close(samples);
        if (encoded >= 0) close(encoded);
    });
    if (samples < 0 || encoded < 0) return failure("cannot make " + movie + ": " + std::strerror(errno));
    if (Problem why = writeAll(samples, mix.samples.data(), mix.samples.size() * sizeof(float)))
        return failure("cannot make " + movie + ": " + why.what);
    // Its Problem already begins with "cannot make" and the movie, so it is passed on as it is;
    // the other failures get that beginning here.
    const Headroom headroom = fitHeadroom(samples, encoded, mix, movie);
    if (headroom.problem) return failure(headroom.problem.what);
    std::string bytes;
    if (Problem why = readDescriptor(encoded, bytes)) return failure("cannot make " + movie + ": " + why.what);
    const SoundRecord kept{digest, headroom.gain, headroom.loudness, sha256Of(bytes)};
    if (Problem why = keep(dir, bytes, soundRecordText(kept)))
        return failure("cannot make " + movie + ": cannot keep its sound in " + dir + ": " + why.what);
    MovieSound sound;
    sound.path = dir + "/" + MOVIE_SOUND_NAME;
    sound.sha256 = kept.sha256;
    sound.gain = headroom.gain;
    sound.loudness = headroom.loudness;
    return sound;
}
