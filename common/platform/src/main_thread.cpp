#include "platform/main_thread.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace platform {

void postToMainThread(std::function<void()> function) {
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr) return;  // shutting down: nothing left to update
    QMetaObject::invokeMethod(application, std::move(function), Qt::QueuedConnection);
}

}  // namespace platform
