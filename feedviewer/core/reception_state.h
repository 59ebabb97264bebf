// The switches that shape reception and presentation, and what the receive thread learns about
// what the source offers. None is stored in the settings: every run starts from these values.
// The main thread writes the switches; the workers read them on their next pass.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

namespace feedviewer {

struct ReceptionState {
    std::atomic<int> lowBandwidthOn{0};
    std::atomic<int> fieldsEnabled{0};
    std::atomic<int> lowLatencyOn{1};
    std::atomic<int> reconstructionOn{0};  // always the negation of lowLatencyOn
    std::atomic<int> useSourceTimestamps{0};
    std::atomic<int> audioMuted{0};
    std::atomic<int> force16x9On{0};
    std::atomic<int> displayTimecodeOn{0};
    std::atomic<int> displayFrameRateOn{0};
    std::atomic<int> dropFrameTimecode{0};  // index of the drop-frame pop-up

    std::atomic<int> ptzSupported{0};
    std::atomic<int> kvmOffered{0};         // set at the first status change, never cleared
    std::atomic<int> metadataViewerOpen{0};  // never cleared once set
    std::atomic<int> frameMetadataOn{0};     // never cleared once set

    std::string customMetadataText;  // main thread only

    // The source's web page, from the SDK; written by the receive thread.
    void setWebControlAddress(const std::string& address);
    std::string webControlAddress() const;

private:
    mutable std::mutex webControlLock_;
    std::string webControlAddress_;
};

inline constexpr std::size_t kWebControlAddressSize = 1000;
inline constexpr std::size_t kCustomMetadataSize = 3000;

}  // namespace feedviewer
