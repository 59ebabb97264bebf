// What Feedviewer's offscreen window tests share: one QApplication for the test program on Qt's
// offscreen platform with the dummy audio backend, and for every test a fresh monitor engine whose
// settings come from a store in private folders, loaded as at start.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "core/Monitor.h"
#include "monitor_fixture.h"
#include "platform/settings_preferences.h"

// Runs the application's events until the condition holds, for up to a minute.
bool spinUntil(const std::function<bool()>& condition);

class OffscreenWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    void SetUp() override;

    PrivateFolders folders;
    std::unique_ptr<platform::SettingsPreferences> store;
    feedviewer::Monitor monitor;  // a fresh engine for every test; it outlives the test's window
};
