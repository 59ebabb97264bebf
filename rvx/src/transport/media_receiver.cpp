/*
 * Runs one thread that pulls datagrams from the source, feeds them to the reassembler and passes
 * each completed message to the handler. The mutex guards the reassembler, which losses() reads
 * from other threads. The loop ends when the source fails or the handler refuses a message, and
 * either way the failure callback gets the reason.
 */
#include "transport/media_receiver.h"

#include "log/limited_line.h"

#include <atomic>
#include <vector>

namespace rvx::transport {
namespace {

constexpr int kReceiveWaitMs = 250;
// Larger than any datagram of ours, so that a larger one is seen as such and refused.
constexpr std::size_t kBufferBytes = 2048;

}  // namespace

MediaReceiver::MediaReceiver(std::unique_ptr<MediaSource> source, std::uint64_t token, std::string peer,
                             Handler handler, Failure on_failure)
    : source_(std::move(source)),
      peer_(std::move(peer)),
      handler_(std::move(handler)),
      on_failure_(std::move(on_failure)),
      reassembler_(token) {
    // Started in the body, once every member that run() uses has been built.
    thread_ = std::thread([this] { run(); });
}

MediaReceiver::~MediaReceiver() { stop(); }

void MediaReceiver::stop() {
    source_->stop();
    // Not to be reached from the handler or the failure callback: they run on this thread, which
    // cannot join itself.
    if (thread_.joinable()) thread_.join();
}

Reassembler::Losses MediaReceiver::losses() const {
    std::lock_guard lock(mutex_);
    auto losses = reassembler_.losses();
    losses.refused_datagrams += source_->strayDatagrams();
    return losses;
}

void MediaReceiver::run() {
    std::vector<std::uint8_t> buffer(kBufferBytes);
    std::string refusal, error;
    for (;;) {
        std::size_t size = 0;
        const auto result = source_->receive(buffer.data(), buffer.size(), size, kReceiveWaitMs);
        if (result == MediaSource::Result::failed) {
            // stop() makes receive() fail too, so a deliberate stop is also reported here.
            on_failure_("the stream from the sender ended");
            return;
        }
        if (result == MediaSource::Result::timed_out) continue;
        std::optional<Bytes> whole;
        {
            // Held for take() alone, so a slow handler does not block losses().
            std::lock_guard lock(mutex_);
            whole = reassembler_.take(buffer.data(), size, refusal);
        }
        if (!refusal.empty()) {
            log::limitedLine("refused datagram", "rvx: dropping " + refusal + " from " + peer_);
            continue;
        }
        if (whole && !handler_(*whole, error)) {
            on_failure_(error);
            return;
        }
    }
}

}  // namespace rvx::transport
