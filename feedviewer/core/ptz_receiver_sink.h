// Camera-control calls made on the session's current receiver with the SDK's operations.
#pragma once

#include "core/ptz_command.h"

namespace feedviewer {

class Monitor;

class PtzReceiverSink final : public PtzCommandSink {
public:
    explicit PtzReceiverSink(Monitor& monitor) : monitor_(monitor) {}

    bool connected() override;
    // The receiver is kept alive for the call.
    bool send(const PtzCall& call) override;

private:
    Monitor& monitor_;
};

}  // namespace feedviewer
