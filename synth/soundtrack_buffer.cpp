/*
 * Reserves the static storage that holds the rendered soundtrack.
 */
#include "soundtrack_buffer.h"

// Static storage starts zeroed, so unwritten frames are silence.
float lpSoundBuffer[MAX_SAMPLES * 2];
