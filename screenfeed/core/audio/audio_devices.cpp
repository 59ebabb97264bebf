/*
 * Lists the backend's input and output devices into two fixed tables and recognises loopback
 * inputs by name. A listing connects, lets the device list settle, then copies each device's name
 * and id into a row, so the tables stay usable after the connection and the device handles are
 * gone. Later lookups read only those rows and ignore case.
 */
#include "core/audio/audio_devices.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <strings.h>
#include <thread>

#include "common/utf8_text.h"
#include "core/audio/soundio_context.h"

namespace screenfeed {
namespace {

constexpr auto kDeviceListSettleTime = std::chrono::milliseconds(100);
constexpr std::string_view kLoopbackDriverName = "blackhole";
constexpr std::string_view kMonitorSourcePrefix = "monitor of ";

// Only the text is folded, so the word must already be lower case. The cast keeps bytes above 127
// from reaching tolower as negative values, which it does not accept.
bool containsIgnoringCase(std::string_view text, std::string_view lower_case_word) {
    const auto found = std::search(text.begin(), text.end(), lower_case_word.begin(), lower_case_word.end(),
                                   [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
    return found != text.end();
}

bool startsWithIgnoringCase(std::string_view text, std::string_view lower_case_prefix) {
    // The length test comes first because strncasecmp could otherwise read past the end of a view,
    // which need not be null-terminated.
    return text.size() >= lower_case_prefix.size() &&
           strncasecmp(text.data(), lower_case_prefix.data(), lower_case_prefix.size()) == 0;
}

void copyCut(char (&field)[kAudioDeviceTextBytes], const char* text) {
    const std::string_view kept = common::utf8Prefix(text != nullptr ? text : "", kAudioDeviceTextBytes - 1);
    std::copy(kept.begin(), kept.end(), field);
    field[kept.size()] = '\0';
}

template <typename GetDevice>
void fillTable(AudioDeviceTable& table, int device_count, GetDevice get_device, bool print) {
    table.count = 0;
    for (int i = 0; i < device_count && table.count < kMaxListedAudioDevices; ++i) {
        audio::SoundioDevice device(get_device(i));
        // A missing device takes no row, so rows stay contiguous and a row number can differ from
        // the backend's index.
        if (!device) continue;
        InputDeviceEntry& row = table.rows[table.count++];
        copyCut(row.name, device->name);
        copyCut(row.id, device->id);
        row.raw = device->is_raw ? 1 : 0;
        if (print) std::printf("%s : %s raw=%d\n", row.name, row.id, row.raw);
    }
}

}  // namespace

int AudioDeviceTable::indexOfId(std::string_view id) const {
    for (int i = 0; i < count; ++i) {
        const std::string_view row_id = rows[i].id;
        if (row_id.size() == id.size() && strncasecmp(row_id.data(), id.data(), id.size()) == 0) return i;
    }
    return -1;
}

bool isLoopbackDeviceName(std::string_view name) {
    return containsIgnoringCase(name, kLoopbackDriverName) || startsWithIgnoringCase(name, kMonitorSourcePrefix);
}

void AudioDevices::list() {
    if (listed) return;
    // Set before connecting, so a failed connection is not tried again by a later call.
    listed = true;
    audio::SoundioContext context = connectSoundio();
    if (!context) return;
    SoundIo* soundio = context.get();
    for (int settle = 0; settle < 2; ++settle) {
        // libsoundio reports devices only after events have been flushed, so the counts are read
        // after this loop.
        soundio_flush_events(soundio);
        soundio_flush_events(soundio);
        std::this_thread::sleep_for(kDeviceListSettleTime);
    }
    std::fputs("--------Input Devices--------\n\n", stderr);
    const int input_count = soundio_input_device_count(soundio);
    fillTable(inputs, input_count, [soundio](int i) { return soundio_get_input_device(soundio, i); }, true);
    std::printf("SIO Device Count = %d\n", input_count);
    std::fflush(stdout);
    fillTable(outputs, soundio_output_device_count(soundio),
              [soundio](int i) { return soundio_get_output_device(soundio, i); }, false);
}

bool AudioDevices::loopbackPresent() const {
    for (int i = 0; i < inputs.count; ++i) {
        if (isLoopbackDeviceName(inputs.rows[i].name)) return true;
    }
    return false;
}

}  // namespace screenfeed
