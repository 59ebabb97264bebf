// The sender engine: the RVX sender, the video sender thread that resends the last picture at
// the sender's clock, the audio sender thread, the return channel and the readings.
//
// Threads: submitFrame, stopSenderThreads and the metadata calls run on the main thread (the
// video thread also submits animation frames). The hooks run on the video thread and must hand
// anything for the window to the main thread without waiting.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/picture_format.h"
#include "core/source_name.h"

namespace patternfeed {

struct EngineHooks {
    std::function<void(const std::string&)> frame_rate_text;   // setFrameRateIndicatorText
    std::function<void(const std::string&)> data_rate_text;    // setDataRateIndicatorText
    std::function<void(const std::string&)> connections_text;  // setConnectionIndicatorText
    std::function<void()> reading_taken;                       // drives the still-pattern cycle
    // After each send; `running` is false once the engine has been asked to stop.
    std::function<void(bool running)> frame_sent;
    // Each time a sender is made: the name it was given and whether receivers can find it.
    std::function<void(const SourceNaming&)> source_named;
};

// Set before the first submitFrame.
void setEngineHooks(EngineHooks hooks);

// The animation frame index of a picture that is no animation frame.
inline constexpr int kNotAnimationFrame = -1;

// Copies the picture for the video thread, starting the engine first if it is stopped. The
// caller keeps its picture; `animation_frame` tells which animation frame it is, for the sync
// clicks. Returns 0, or -1 when the engine could not start.
int submitFrame(const std::uint8_t* picture, int width, int height, PixelFormat format, int frame_rate_code,
                int frame_format, int animation_frame = kNotAnimationFrame);

// Stops both sender threads and with them the RVX sender (waits at most 3 s, then 1 s more);
// the next submitFrame starts everything again.
void stopSenderThreads();

// Asks the threads to stop without waiting (the program is ending).
void requestSenderThreadsStop();

// True while the engine's threads run.
bool senderEngineRunning();

// Sends one picture on the RVX sender, creating the sender first if needed; gives the bytes sent
// (0 when there is no sender). Run by the video thread.
std::size_t sendAFrameViaRVX(const std::uint8_t* picture, int width, int height, PixelFormat format,
                             int frame_rate_code, int frame_format, int animation_frame = kNotAnimationFrame);

// Sends a metadata text on the engine's sender; -1 (nothing sent) while no sender exists.
int sendMetadataText(std::string_view text);

// Turns PTZ emulation on and, if a sender exists, attaches the capability element at once.
void userEnabledPTZEmulation();

// The capability element: KVM and PTZ capabilities, the web-control page and the type.
std::string capabilityElement(bool ptz_first, std::string_view web_control);

}  // namespace patternfeed
