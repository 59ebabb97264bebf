/*
 * Keeps the address of the source's web page behind a mutex, cut to a fixed size on entry and
 * copied out.
 */
#include "core/reception_state.h"

#include "core/fixed_text.h"

namespace feedviewer {

void ReceptionState::setWebControlAddress(const std::string& address) {
    std::lock_guard lock(webControlLock_);
    webControlAddress_ = cutToField(address, kWebControlAddressSize);
}

std::string ReceptionState::webControlAddress() const {
    std::lock_guard lock(webControlLock_);
    return webControlAddress_;
}

}  // namespace feedviewer
