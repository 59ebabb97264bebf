/*
 * Turns a flat window list into applications with their windows, then picks the window to capture.
 * buildApplicationList works in two passes: the first groups records by process id in a working
 * table, the second leaves out applications without windows and repeated names. Records are taken
 * in the order given, so a front-to-back list makes the first window of an entry its frontmost,
 * which chooseCapturedWindow relies on.
 */
#include "capture/application_list.h"

#include <algorithm>
#include <limits>
#include <strings.h>

#include "capture/desktop_geometry.h"
#include "common/utf8_text.h"

namespace screenfeed {

namespace {

constexpr const char* kOwnProgramName = "Screenfeed";

std::string cutName(const std::string& name) { return std::string(common::utf8Prefix(name, kMaxNameBytes)); }

// Dereferences the owner's name, process id and window number unchecked, so it may be called only
// after isListable and the test for a window number.
bool isOwnWindow(const WindowRecord& record, const OwnProgram& own) {
    if (::strcasecmp(record.ownerName->c_str(), kOwnProgramName) == 0) return true;
    if (*record.ownerPid == own.pid) return true;
    return std::find(own.windows.begin(), own.windows.end(), *record.windowNumber) != own.windows.end();
}

// Guarantees the caller an owner name and a process id that fits 32 bits, which makes the later
// narrowing lossless.
bool isListable(const WindowRecord& record) {
    return record.onScreen && record.ownerName && record.ownerPid &&
           *record.ownerPid >= std::numeric_limits<std::int32_t>::min() &&
           *record.ownerPid <= std::numeric_limits<std::int32_t>::max() && record.ownerRunning;
}

}  // namespace

std::vector<ApplicationEntry> buildApplicationList(const std::vector<WindowRecord>& records,
                                                   const std::vector<ScreenInfo>& screens, const OwnProgram& own) {
    // The working table: an application takes its place with its first listable window, even when
    // none of its windows is kept.
    std::vector<ApplicationEntry> working;
    for (const WindowRecord& record : records) {
        if (!isListable(record)) continue;
        const auto pid = static_cast<std::int32_t>(*record.ownerPid);
        auto entry = std::find_if(working.begin(), working.end(),
                                  [pid](const ApplicationEntry& application) { return application.pid == pid; });
        if (entry == working.end()) {
            // A full table turns away new processes only; further windows of applications already
            // in it are still added. Applications that end up without windows take up places too.
            if (static_cast<int>(working.size()) >= kMaxApplications) continue;
            working.push_back(ApplicationEntry{{}, pid, {}});
            entry = working.end() - 1;
        }
        // Written for each listable record, so the last one names the application, even if its
        // window is not kept below.
        entry->name = cutName(*record.ownerName);
        if (static_cast<int>(entry->windows.size()) >= kMaxWindowsPerApplication) continue;
        // These tests come before the dereferences that follow; an absent optional must not get
        // past this line.
        if (!record.bounds || !record.layer || *record.layer < 0 || !record.windowNumber) continue;
        const PointRect bounds = toPoints(*record.bounds, screens);
        // The height is compared in points: a window 50 pixels tall on a screen of scale 2 has 25
        // points and is left out.
        if (bounds.height < kMinWindowHeight || isOwnWindow(record, own)) continue;
        entry->windows.push_back(
            WindowEntry{record.name ? cutName(*record.name) : std::string("UNKNOWN"), bounds, *record.layer, *record.windowNumber});
    }

    std::vector<ApplicationEntry> applications;
    for (ApplicationEntry& entry : working) {
        if (entry.windows.empty()) continue;
        // Names are compared after cutting, and a later process of the same name is dropped with
        // all its windows rather than merged.
        const bool named_before = std::any_of(applications.begin(), applications.end(),
                                              [&entry](const ApplicationEntry& listed) { return listed.name == entry.name; });
        if (!named_before) applications.push_back(std::move(entry));
    }
    return applications;
}

const WindowEntry& chooseCapturedWindow(const ApplicationEntry& application, bool fullScreenSpaceActive) {
    // The list must not be empty, as front() is undefined then. The result refers into application
    // and lives no longer than it.
    if (application.windows.size() < 2 || !fullScreenSpaceActive) return application.windows.front();
    // The comparison below accepts equal layers, so layers 0, 3, 3 choose the third window.
    const WindowEntry* chosen = &application.windows.front();
    for (const WindowEntry& window : application.windows)
        if (window.layer >= chosen->layer) chosen = &window;
    return *chosen;
}

}  // namespace screenfeed
