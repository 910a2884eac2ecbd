/*
 * Gathers pointers to the constant song tables into one Song.
 */
#include "song.h"

// All four pointers share one type, so a swapped order would still compile.
const Song mirasynthSong = {CommandStream.data(), ParamStream.data(), PatternTable.data(), PatternLists.data()};
