/*
 * Maps a mode number to the durations it uses and to the library call that sends it. The two
 * switches must agree: a mode whose call passes t1 or t2 has the matching flag set in TimesOfMode.
 * ProgramDevice does not consult those flags; a time the mode does not use is ignored.
 */
#include "ModeProgram.h"

#include "OstridProgrammer.h"

namespace ostrid::core {

ModeTimes TimesOfMode(int mode)
{
    switch (mode) {
    case 1:
    case 2:
    case 7:
    case 8:
    case 9:
        return {true, false};
    case 3:
    case 4:
    case 5:
        return {true, true};
    default:
        return {}; // 6 takes no time, 10 its sequence
    }
}

void ProgramDevice(std::int32_t mode, std::uint32_t t1, std::uint32_t t2, const SequenceProgram &sequence)
{
    switch (mode) {
    case 1:
        Mode_1(t1);
        break;
    case 2:
        Mode_2(t1);
        break;
    case 3:
        Mode_3(t1, t2);
        break;
    case 4:
        Mode_4(t1, t2);
        break;
    case 5:
        Mode_5(t1, t2);
        break;
    case 6:
        Mode_6();
        break;
    case 7:
        Mode_7(t1);
        break;
    case 8:
        Mode_8(t1);
        break;
    case 9:
        Mode_9(t1);
        break;
    case 10:
        // The casts drop the higher bits, so a repeat of 256 arrives as 0.
        Mode_10(sequence.durations, sequence.states, static_cast<std::uint8_t>(sequence.repeat),
                static_cast<std::uint8_t>(sequence.sustain), static_cast<std::uint8_t>(sequence.autoStart));
        break;
    default:
        break; // no mode chosen yet: nothing to send
    }
}

} // namespace ostrid::core
