/*
 * Turns each control's value into a write to the settings the sender threads read, or into a
 * metadata text sent at once. Some settings also need the pattern reloaded or the sender threads
 * restarted; the rest are simply stored. The host callbacks, the GPI position and the custom text
 * are plain variables without a lock, so the actions have to be called from one thread.
 */
#include "core/control_actions.h"

#include <chrono>
#include <thread>

#include "core/audio_settings.h"
#include "core/engine_settings.h"
#include "core/pattern_actions.h"
#include "core/sender_engine.h"

namespace patternfeed {
namespace {

ControlHost host;
int gpi_cycle_index = 0;
std::string custom_text;

}  // namespace

void setControlHost(ControlHost new_host) { host = std::move(new_host); }

void restartSenderThreads() {
    reloadPattern();
    stopSenderThreads();
}

void userPressedFrameRate(int item) {
    EngineSettings& settings = engineSettings();
    const int previous = settings.frame_rate_code;
    const int code = frameRateCodeForPopUpItem(item);
    settings.frame_rate_code = code;
    // Going between paced and unpaced sending restarts the threads: code 8 to 2 does, 2 to 7 only
    // reloads. Items 7 and 8 restart them whatever came before.
    const bool clocking_changes = kFrameRates[static_cast<std::size_t>(previous)].clocked !=
                                  kFrameRates[static_cast<std::size_t>(code)].clocked;
    if (item == 7 || item == 8 || clocking_changes)
        restartSenderThreads();
    else
        reloadPattern();
}

void userChangedImageSize(int item) {
    EngineSettings& settings = engineSettings();
    settings.image_size_code = item;
    // Separate fields are sent at 1080 lines only.
    if (settings.frame_format == kSeparateFields && item != kSize1080) {
        settings.frame_format = kProgressive;
        if (host.select_frame_format) host.select_frame_format(kProgressive);
        reloadPattern();
    }
}

void userChangedProgressive(int item) {
    EngineSettings& settings = engineSettings();
    settings.frame_format = item;
    // The counterpart of the check in userChangedImageSize: the control changed last wins and the
    // other setting gives way, so that separate fields stay paired with 1080 lines.
    if (item == kSeparateFields) {
        if (host.select_image_size) host.select_image_size(kSize1080);
        settings.image_size_code = kSize1080;
    }
    restartSenderThreads();
}

void userChangedAnamorphic(bool checked) { engineSettings().anamorphic = checked; }

void userPressedAudioLevel(int item) {
    AudioSettings& audio = audioSettings();
    audio.level_db = audioLevelForPopUpItem(item);
    audio.regenerate = true;
}

bool userChangedAudioType(int item) {
    AudioSettings& audio = audioSettings();
    const AudioType type = item == 1 ? AudioType::Noise : AudioType::Tone;
    // The exchange returns the old type, so choosing the same item again restarts nothing, though
    // choosing the tone again still returns true.
    const bool changed = audio.type.exchange(type) != type;
    if (changed) {
        audio.regenerate = true;
        restartSenderThreads();
    }
    return type == AudioType::Tone;
}

void userChangedChannelCount(int item) {
    AudioSettings& audio = audioSettings();
    const int channels = channelCountForPopUpItem(item);
    audio.channel_count = channels;
    // A non-zero count switches the sound on again even if the check box had switched it off.
    audio.enabled = channels != 0;
    restartSenderThreads();
}

void userChangedTone(bool checked) { audioSettings().enabled = checked; }

void userChangedGPI(int control, int value) { sendMetadataText(gpiBitText(control - 1, value)); }

void userSelectedSendGPI() {
    // Moves on only after a send that returned 0, so a text that failed is tried again at the next
    // press.
    if (sendMetadataText(gpiCycleText(gpi_cycle_index)) == 0) gpi_cycle_index = (gpi_cycle_index + 1) % kGpiCycleLength;
}

void userChangedMIDISlider(int controller, int value) { sendMetadataText(midiControlChangeText(controller, value)); }

void userHitMIDIKey(int note) {
    sendMetadataText(midiNoteOnText(note));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    sendMetadataText(midiNoteOffText(note));
}

void sendDMXData(const DmxControls& controls) { sendMetadataText(dmxText(controls)); }

void userPressedMiscMetadataSender(int item) {
    const std::string text = sampleMetadataText(item);
    // Items without a sample yield an empty text, which is not sent.
    if (!text.empty()) sendMetadataText(text);
}

void customMetadataDidEnd(std::string_view typed) {
    custom_text = customMetadataText(typed);
    sendMetadataText(custom_text);
}

const std::string& customMetadata() { return custom_text; }

void userSelectedSDR() { engineSettings().colour_information = kColourSdr; }
void userSelectedHLG() { engineSettings().colour_information = kColourHlg; }
void userSelectedPQ() { engineSettings().colour_information = kColourPq; }

}  // namespace patternfeed
