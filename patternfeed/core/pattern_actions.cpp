#include "core/pattern_actions.h"

#include <memory>
#include <mutex>
#include <new>
#include <optional>

#include "core/animations.h"
#include "core/engine_settings.h"
#include "core/pattern_state.h"
#include "core/png_import.h"
#include "core/still_patterns.h"

namespace patternfeed {
namespace {

PatternHost host;

// The last picture chosen: a still pattern, the 16-bit test or an imported picture. It stays
// underneath a running animation, and a restart of the engine sends it again.
std::optional<Picture> still;
// 150 frames of 1920x1080 UYVY, allocated at the first animation and reused for every kind.
std::unique_ptr<std::uint8_t[]> animation_frames;

// Held by the video thread while it hands over an animation frame and by the main thread while
// it changes the picture, so that a frame handed over just as an animation ends can never replace
// the still that ended it.
std::mutex picture_choice;

void submitPicture(const Picture& picture) {
    const EngineSettings& settings = engineSettings();
    submitFrame(picture.pixels.data(), picture.width, picture.height, picture.format, settings.frame_rate_code,
                settings.frame_format);
}

void loadStill(const StillResource& resource) {
    still.reset();
    EngineSettings& settings = engineSettings();
    settings.pattern_width = kPatternWidth;
    settings.pattern_height = kPatternHeight;
    settings.pattern_size_code = kSize1080;
    still = loadStillResource(resource);
    if (still) submitPicture(*still);
}

// Ends a running animation, unless a reload interrupted it: then it runs on after the still.
void stopAnimationUnlessResuming() {
    PatternState& pattern = patternState();
    const int kind = pattern.running_kind.exchange(0);
    pattern.audio_sync_mode = -1;
    if (pattern.resume_animation.exchange(false)) pattern.running_kind = kind;
}

void advanceNextFrame() {
    PatternState& pattern = patternState();
    pattern.next_frame = (pattern.next_frame + 1) % kAnimationFrameCount;
}

void handOverFrame(int index) {
    const EngineSettings& settings = engineSettings();
    submitFrame(animation_frames.get() + static_cast<std::size_t>(index) * kPatternUyvyBytes, kPatternWidth,
                kPatternHeight, PixelFormat::UYVY, settings.frame_rate_code, settings.frame_format, index);
}

void startAnimation(int kind) {
    std::lock_guard lock(picture_choice);
    PatternState& pattern = patternState();
    pattern.cycle = false;
    if (host.uncheck_cycle) host.uncheck_cycle();
    if (pattern.running_kind != kind || !animation_frames) {
        pattern.running_kind = 0;
        if (!animation_frames) animation_frames.reset(new (std::nothrow) std::uint8_t[kAnimationFramesBytes]);
        if (!animation_frames) return;
        buildAnimationFrames(kind, animation_frames.get(), animationNoiseGenerator());
    }
    pattern.next_frame = 0;
    if (pattern.running_kind == 0) {
        handOverFrame(0);
        advanceNextFrame();
    }
    pattern.running_kind = kind;
}

// After a restart, for a picture that has no still action: the engine stopped with it on air.
void resendPicture() {
    std::lock_guard lock(picture_choice);
    if (still) submitPicture(*still);
    stopAnimationUnlessResuming();
}

// Video thread, after every send.
void handOverNextAnimationFrame(bool running) {
    std::lock_guard lock(picture_choice);
    PatternState& pattern = patternState();
    if (pattern.running_kind == 0 || !running) return;
    handOverFrame(pattern.next_frame);
    advanceNextFrame();
}

// Video thread, after every frame-rate reading: every fourth one moves the cycle on.
void cycleReading() {
    PatternState& pattern = patternState();
    if (!pattern.cycle) return;
    if (++pattern.cycle_readings < 4) return;
    pattern.cycle_readings = 0;
    const int index = pattern.cycle_position;
    pattern.cycle_position = (index + 1) % kStillPatternCount;
    if (host.post_to_main) host.post_to_main([index] { stillPatternAction(index); });
}

}  // namespace

void setPatternHost(PatternHost new_host) { host = std::move(new_host); }

void attachPatternHooks(EngineHooks& hooks) {
    hooks.frame_sent = handOverNextAnimationFrame;
    hooks.reading_taken = cycleReading;
}

void stillPatternAction(int index) {
    std::lock_guard lock(picture_choice);
    loadStill(kStillResources.at(static_cast<std::size_t>(index)));
    patternState().still_pattern = index;
    stopAnimationUnlessResuming();
}

void userRequested16BitTest() {
    std::lock_guard lock(picture_choice);
    PatternState& pattern = patternState();
    pattern.sixteen_bit_test = !pattern.sixteen_bit_test;
    if (pattern.sixteen_bit_test) {
        loadStill(kHdrTestResource);
        pattern.still_pattern = kNoStillPattern;
    } else {
        loadStill(kStillResources[kStillRamp]);
        pattern.still_pattern = kStillRamp;
    }
    stopAnimationUnlessResuming();
}

void reloadPattern() {
    PatternState& pattern = patternState();
    if (pattern.running_kind != 0) pattern.resume_animation = true;
    if (!host.post_to_main) return;
    const int index = pattern.still_pattern;
    if (index >= 0 && index < kStillPatternCount)
        host.post_to_main([index] { stillPatternAction(index); });
    else
        host.post_to_main(resendPicture);
}

void userPressedAnimationSelector(int item) {
    PatternState& pattern = patternState();
    if (item <= 0 || item > kAnimationKindCount) {
        pattern.audio_sync_mode = -1;
        return;
    }
    pattern.audio_sync_mode = item;
    startAnimation(item);
}

void userSelectedAnimation() { startAnimation(1); }

void userSelectedAnimation2() { startAnimation(2); }

void userChangedCycle(bool checked) { patternState().cycle = checked; }

bool sendPngPicture(const std::string& path) {
    auto imported = loadPngForSending(path);
    if (!imported) return false;
    std::lock_guard lock(picture_choice);
    EngineSettings& settings = engineSettings();
    settings.pattern_width = imported->picture.width;
    settings.pattern_height = imported->picture.height;
    settings.pattern_size_code = imported->size_code;
    settings.image_size_code = imported->size_code;
    if (host.select_image_size) host.select_image_size(imported->size_code);
    settings.frame_format = kProgressive;
    if (host.select_progressive) host.select_progressive();
    patternState().still_pattern = kNoStillPattern;
    stopAnimationUnlessResuming();
    still = std::move(imported->picture);
    submitPicture(*still);
    return true;
}

}  // namespace patternfeed
