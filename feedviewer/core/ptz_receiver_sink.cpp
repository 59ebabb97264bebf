/*
 * Translates each PtzCall into the matching SDK call, made inside Monitor::withReceiver. That
 * holds the receiver lock for the whole call, so a session that is ending waits before it destroys
 * the receiver. The result is false when there is no receiver.
 */
#include "core/ptz_receiver_sink.h"

#include <RVXlib.h>

#include "core/Monitor.h"

namespace feedviewer {

// Only a snapshot: the session may end before a following send, which then returns false.
bool PtzReceiverSink::connected() { return monitor_.session.currentReceiver.load() != nullptr; }

bool PtzReceiverSink::send(const PtzCall& call) {
    return monitor_.withReceiver([&call](RVXlib_recv_instance_t receiver) {
        switch (call.kind) {
            case PtzCommandKind::zoom: return RVXlib_recv_ptz_zoom(receiver, call.a);
            case PtzCommandKind::focus: return RVXlib_recv_ptz_focus(receiver, call.a);
            case PtzCommandKind::panTiltStep: return RVXlib_recv_ptz_pan_tilt(receiver, call.a, call.b);
            case PtzCommandKind::recallPreset: return RVXlib_recv_ptz_recall_preset(receiver, call.preset, call.a);
            case PtzCommandKind::storePreset: return RVXlib_recv_ptz_store_preset(receiver, call.preset);
            case PtzCommandKind::autoFocus: return RVXlib_recv_ptz_auto_focus(receiver);
            case PtzCommandKind::zoomSpeed: return RVXlib_recv_ptz_zoom_speed(receiver, call.a);
            case PtzCommandKind::focusSpeed: return RVXlib_recv_ptz_focus_speed(receiver, call.a);
            case PtzCommandKind::panTiltSpeed: return RVXlib_recv_ptz_pan_tilt_speed(receiver, call.a, call.b);
        }
        // Reached only for a kind outside the cases above.
        return false;
    });
}

}  // namespace feedviewer
