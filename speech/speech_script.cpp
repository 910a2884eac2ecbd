/*
 * Holds the script as one literal: 85 seconds of silence (30000 + 55000 ms), then speech at pitch
 * -5, one word of it at rate -5.
 */
#include "speech_script.h"

const char speechScript[] =
    "<silence msec='30000'/><silence msec='55000'/><pitch middle='-5'>Wake up, Ivon!"
    "<silence msec='700'/>Do you hear me?<rate speed='-5'> Ivon?<rate speed='5'>"
    "<silence msec='1600'/>this mission is too important for me, to allow you to jeopardize it!"
    "<silence msec='3000'/>Do you hear me? Ivon?<silence msec='10000'/>";
