// The window's control actions on the engine, audio and metadata settings, as plain functions of
// the control's value (pop-up item index, check-box state, slider value). The window calls them
// on the main thread and reflects on its controls what the host callbacks ask for.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/metadata_texts.h"

namespace patternfeed {

struct ControlHost {
    std::function<void(int item)> select_frame_format;  // an item of frameFormatPop
    std::function<void(int item)> select_image_size;    // an item of frameSizePop
};

void setControlHost(ControlHost host);

// Stops the sender threads after queueing the reload of the current pattern; the reload starts
// them again with the new settings.
void restartSenderThreads();

void userPressedFrameRate(int item);
void userChangedImageSize(int item);
void userChangedProgressive(int item);
void userChangedAnamorphic(bool checked);

void userPressedAudioLevel(int item);
// True when the window should show the caution alert (the tone was chosen).
bool userChangedAudioType(int item);
void userChangedChannelCount(int item);
void userChangedTone(bool checked);

inline constexpr const char* kToneCaution = "CAUTION :\nAvoid extended exposure to high levels of sound.";

// Metadata controls; each sends one frame when a sender exists (texts are lost otherwise).
void userChangedGPI(int control, int value);  // controls 1 to 6 are bits 0 to 5
void userSelectedSendGPI();
void userChangedMIDISlider(int controller, int value);
void userHitMIDIKey(int note);  // note on, 1 s, note off; blocks the calling thread
void sendDMXData(const DmxControls& controls);
void userPressedMiscMetadataSender(int item);
// The custom text as typed in the sheet: kept (cut to 2999 bytes) and sent.
void customMetadataDidEnd(std::string_view typed);
const std::string& customMetadata();
void userSelectedSDR();
void userSelectedHLG();
void userSelectedPQ();

}  // namespace patternfeed
