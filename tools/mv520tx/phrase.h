// The built-in input of mv520tx render: a synthesised bass riff to hear the amplifier
// with when no recording is at hand.
#pragma once

#include <vector>

namespace mvtool {

// Length of the phrase in seconds and its peak level (full scale 1.0; 0.5 is -6 dBFS).
inline constexpr double PHRASE_SECONDS = 8.0;
inline constexpr double PHRASE_PEAK = 0.5;

// Four bars of a fingerstyle riff around low E and A at 120 bpm, mono, as a bass pickup
// delivers it: plucked notes with slightly stretched overtones that die away faster the
// higher they are, a short pick noise on each attack, accents, muted ghost notes and a
// finger mute at the end of each note. Always the same samples for the same rate.
std::vector<float> bassPhrase(double sampleRate);

}  // namespace mvtool
