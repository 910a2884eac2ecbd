// The DelayUnit a block of samples at a time (block.h), as the song is
// rendered: the per-sample values worked out first, then the lines and the
// DC blocker through the block. The song's units have one line or eight,
// and those counts run loops of their own (without them, and without the
// pair entry, the render takes 3 to 9 per cent longer each); one loop
// serves every other count.
#pragma once

#include "delay_unit.h"

struct BlockRun;

// The GlobalVoice's DelayUnits, whose output reaches the soundtrack.
void delayBlock(Instruction& ins, BlockRun& r);

// A DelayUnit of an instrument voice, where a zero's sign does not matter:
// once its lines hold only zeros it stays idle while it is fed zeros.
void watchedDelayBlock(Instruction& ins, BlockRun& r);

// The same unit of an instrument's two voices when both run the same
// program: two single lines in one loop, their recurrences overlapping.
void watchedDelayPairBlock(Instruction& a, BlockRun& ra, Instruction& b, BlockRun& rb);
