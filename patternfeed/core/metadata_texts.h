// The texts of the sample metadata that Patternfeed puts on its source: GPI, MIDI, DMX, the
// sample menu, custom XML and the colour-information element of every video frame.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace patternfeed {

inline constexpr int kGpiCycleLength = 4;
inline constexpr int kSampleMetadataItemCount = 12;  // items 1 to 12 of the sample menu
inline constexpr std::size_t kCustomMetadataMaxBytes = 2999;

// "<GPI_BIT bit=\"%d\">%d</GPI_BIT>"
std::string gpiBitText(int bit, int value);

// The text at an index (0 to 3) of the GPI cycle.
std::string_view gpiCycleText(int index);

// Control change: "<MIDI>B0ccvv</MIDI>" with controller and value as two hex digits each.
std::string midiControlChangeText(int controller, int value);
// A note on MIDI channel 1 with velocity 127, and its release with velocity 0.
std::string midiNoteOnText(int note);
std::string midiNoteOffText(int note);

// The five DMX channel bytes from the controls: sliders 1 to 3 give their value's low byte,
// boxes 4 and 5 give 255 when on.
struct DmxControls {
    int universe;
    int slider1, slider2, slider3;
    bool box4, box5;
};
std::string dmxText(const DmxControls& controls);

// The universe number from the title of the selected universe item (a decimal integer; 0 if none).
int dmxUniverseFromTitle(std::string_view title);

// The text of sample-menu item 1 to 12; empty for any other item.
std::string sampleMetadataText(int item);

// The element attached to every video frame for a colour-information choice (1 SDR, 2 HLG, 3 PQ);
// empty for 0.
std::string_view colourInformationText(int choice);

// Custom XML as kept and sent: cut to 2999 bytes at a UTF-8 character boundary.
std::string customMetadataText(std::string_view typed);

}  // namespace patternfeed
