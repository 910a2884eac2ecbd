// The DelayUnit a block of samples at a time (block.h): the per-sample
// values worked out first, then the lines and the DC blocker through the
// block; two voices' single lines side by side; and units whose lines hold
// only zeros left idle while they are fed zeros.
#pragma once

#include "delay_unit.h"

struct BlockRun;

// Any DelayUnit.
void delayBlock(Instruction& ins, BlockRun& r);

// A DelayUnit of an instrument voice, where a zero's sign does not matter:
// it may stay idle once drained.
void watchedDelayBlock(Instruction& ins, BlockRun& r);
void watchedDelayPairBlock(Instruction& a, BlockRun& ra, Instruction& b, BlockRun& rb);
