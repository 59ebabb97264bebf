/*
 * Joins the controls to the engine in both directions. The user's choices pass through methods
 * such as userPressedFrameRate() to functions of the same name in core/, while readings and menu
 * changes come back through the hooks that viewDidLoad() installs. Those hooks hold a QPointer, so
 * a task that runs after the controller is gone does nothing. Start-up options trigger the same
 * actions and controls as a user would, and rely on the order of the main thread's queue to follow
 * the first bars.
 */
#include "ui/ViewController.h"

#include <QMessageBox>
#include <QPointer>
#include <QUrl>

#include <cstdio>

#include "common/program_identity.h"
#include "common/version_check.h"
#include "core/animations.h"
#include "core/audio_settings.h"
#include "core/control_actions.h"
#include "core/engine_settings.h"
#include "core/pattern_actions.h"
#include "core/pattern_state.h"
#include "core/sender_engine.h"
#include "platform/desktop_links.h"
#include "platform/desktop_notifier.h"
#include "platform/main_thread.h"

namespace patternfeed {
namespace {

// From this item on, applyStartupOptions() turns on the benchmark modes first, since
// userEnabledBenchmark() is what appends their entries.
constexpr int kBenchmarkRateItem = 7;
constexpr int kFastTwentyFiveRateItem = 8;
constexpr int kComputedAnimationItems = 8;  // the noise kinds 9 and 10 come with the benchmark modes

// Hands an indicator text from an engine thread to the controller, if it still exists.
std::function<void(const std::string&)> postedTo(QPointer<ViewController> controller,
                                                 void (ViewController::*setter)(const QString&)) {
    return [controller, setter](const std::string& text) {
        const QString value = QString::fromStdString(text);
        // The controller is checked inside the posted task, not before posting, because it may be
        // destroyed while the task waits.
        platform::postToMainThread([controller, setter, value] {
            if (controller) (controller.data()->*setter)(value);
        });
    };
}

}  // namespace

QString qStringFrom(std::string_view text) {
    // The length is passed along because a string_view need not end in a zero byte.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

void choosePopUpItem(QComboBox* popUp, int item) {
    // Setting the index from code does not emit activated(), which Qt keeps for the user's own
    // choices, so the signal is sent by hand to run the action.
    popUp->setCurrentIndex(item);
    emit popUp->activated(item);
}

ViewController::ViewController(const ProgramSettings& settings, bool headless, QWidget* parent)
    : QWidget(parent), settings_(settings), headless_(headless) {
    setObjectName(QStringLiteral("ViewController"));
    buildMenuActions();
    buildControls();
}

void ViewController::viewDidLoad() {
    engineSettings().web_control_url = settings_.web_control_url.toStdString();

    const QPointer<ViewController> self(this);
    EngineHooks hooks;
    hooks.frame_rate_text = postedTo(self, &ViewController::setFrameRateIndicatorText);
    hooks.data_rate_text = postedTo(self, &ViewController::setDataRateIndicatorText);
    hooks.connections_text = postedTo(self, &ViewController::setConnectionIndicatorText);
    hooks.source_named = [self](const SourceNaming& naming) {
        platform::postToMainThread([self, naming] {
            if (self) self->setSourceNaming(naming);
        });
    };
    attachPatternHooks(hooks);
    setEngineHooks(hooks);

    PatternHost pattern_host;
    pattern_host.post_to_main = [](std::function<void()> task) { platform::postToMainThread(std::move(task)); };
    // Unlike the readings above, this hook and the two after it touch widgets without posting, so
    // they have to be called on the main thread.
    pattern_host.uncheck_cycle = [self] {
        if (self) self->cycleCheck->setChecked(false);
    };
    pattern_host.select_image_size = [self](int code) {
        if (self) self->setImageSizeMenu(code);
    };
    pattern_host.select_progressive = [self] {
        if (self) self->setProgressiveMenu();
    };
    setPatternHost(pattern_host);
    // Only the menu's display follows here: no activated() is emitted, so the user's action is not
    // run again.
    setControlHost({.select_frame_format = [self](int item) {
                        if (self) self->frameFormatPop->setCurrentIndex(item);
                    },
                    .select_image_size = [self](int code) {
                        if (self) self->setImageSizeMenu(code);
                    }});

    audioLevelPop->setCurrentIndex(2);  // -12 dB, the level the audio starts with
    // The click waits in the queue, so it runs after the rest of this method, including the
    // still_pattern assignment below, and before the start-up options that AppDelegate posts next.
    platform::postToMainThread([self] {
        if (self) self->barsButton->click();
    });
    patternState().still_pattern = kStillBars;
    versionControl();
}

void ViewController::applyStartupOptions(const StartupOptions& options) {
    if (options.ptz) ptzEmulationAction->trigger();
    // Choices count from 1: 1 is SDR, 2 is HLG and 3 is PQ. Other values would index outside the
    // array, so they must be ruled out before this call.
    if (options.colour_choice) std::array{sdrAction, hlgAction, pqAction}[*options.colour_choice - 1]->trigger();
    if (options.frame_rate_item) {
        // Item 8, for example, has to be appended by the benchmark action before it can be
        // selected.
        if (*options.frame_rate_item >= kBenchmarkRateItem) benchmarkAction->trigger();
        choosePopUpItem(frameRatePop, *options.frame_rate_item);
    }
    if (options.image_size_item) choosePopUpItem(frameSizePop, *options.image_size_item);
    if (options.frame_format_item) choosePopUpItem(frameFormatPop, *options.frame_format_item);
    if (options.audio_type_item) choosePopUpItem(audioTypePop, *options.audio_type_item);
    if (options.channel_item) choosePopUpItem(audioChannelPop, *options.channel_item);
    if (options.level_item) choosePopUpItem(audioLevelPop, *options.level_item);
    if (!options.pattern) return;
    // After the reloads that the choices above have queued, so that the pattern is the last word.
    const PatternChoice pattern = *options.pattern;
    const QPointer<ViewController> self(this);
    platform::postToMainThread([self, pattern] {
        // Guards every use of self below; the task may run after the controller has been
        // destroyed.
        if (!self) return;
        switch (pattern.kind) {
        case PatternChoice::Kind::Still:
            // Counts from 0 in the order listed: 0 clicks the bars button and 5 testOrigButton.
            std::array{self->barsButton, self->rampButton, self->redButton, self->resButton, self->testButton,
                       self->testOrigButton}[static_cast<std::size_t>(pattern.index)]
                ->click();
            break;
        case PatternChoice::Kind::HdrTest:
            self->sixteenBitTestAction->trigger();
            break;
        case PatternChoice::Kind::UhdTest:
            self->uhdResolutionTestAction->trigger();
            break;
        case PatternChoice::Kind::Animation:
            // Animation items count from 1, so 8 is available at once, while 9 needs the entries
            // that the benchmark action adds.
            if (pattern.index > kComputedAnimationItems) self->benchmarkAction->trigger();
            choosePopUpItem(self->animationSelector, pattern.index);
            break;
        }
    });
}

// The namespace prefix is needed: without it the name would find this member, which takes no
// argument, instead of the function in core/.
void ViewController::userPressedFrameRate() { patternfeed::userPressedFrameRate(frameRatePop->currentIndex()); }

void ViewController::userChangedImageSize() { patternfeed::userChangedImageSize(frameSizePop->currentIndex()); }

void ViewController::userChangedProgressive() { patternfeed::userChangedProgressive(frameFormatPop->currentIndex()); }

void ViewController::userChangedAnamorphic() { patternfeed::userChangedAnamorphic(anamorphicCheck->isChecked()); }

void ViewController::userPressedAnimationSelector() {
    patternfeed::userPressedAnimationSelector(animationSelector->currentIndex());
    // Goes back to entry 0 once the choice is handed over. This emits no activated(), so the
    // action does not run a second time.
    animationSelector->setCurrentIndex(0);
}

void ViewController::userChangedCycle() { patternfeed::userChangedCycle(cycleCheck->isChecked()); }

void ViewController::userPressedAudioLevel() { patternfeed::userPressedAudioLevel(audioLevelPop->currentIndex()); }

void ViewController::userChangedAudioType() {
    // A true result from the core function asks for the caution about tones to be shown.
    if (patternfeed::userChangedAudioType(audioTypePop->currentIndex())) displayAlert(QString::fromUtf8(kToneCaution));
}

void ViewController::userChangedChannelCount() {
    patternfeed::userChangedChannelCount(audioChannelPop->currentIndex());
}

void ViewController::userChangedTone() { patternfeed::userChangedTone(toneCheck->isChecked()); }

void ViewController::userEnabledBenchmark() {
    // A benchmark frame rate and a benchmark animation may both be given at start-up; without this
    // check the entries could be added twice.
    if (benchmark_enabled_) return;
    benchmark_enabled_ = true;
    frameRatePop->addItem(QStringLiteral("Benchmark"));
    frameRatePop->addItem(QStringLiteral("26FPS@25FPS"));
    // Kinds count from 1 but their table from 0, so kind 9 takes its title from index 8.
    for (int kind = kComputedAnimationItems + 1; kind <= kAnimationKindCount; ++kind)
        animationSelector->addItem(qStringFrom(animationKinds()[static_cast<std::size_t>(kind - 1)].title));
    benchmarkAction->setEnabled(false);
}

void ViewController::userEnabledPTZEmulation() {
    patternfeed::userEnabledPTZEmulation();
    // Emulation stays on for the life of the process.
    ptzEmulationAction->setChecked(true);
    ptzEmulationAction->setEnabled(false);
}

void ViewController::versionControl() {
    platform::DesktopNotifier notifier(QStringLiteral("Patternfeed"));
    common::runVersionCheck(
        common::versionCheckProfile(common::Program::Patternfeed, settings_.version_text_url.toStdString()),
        common::suiteVersion(), notifier);
}

void ViewController::setFrameRateIndicatorText(const QString& text) {
    frameRateDisplay->setText(text.trimmed());
    if (headless_) std::printf("Frame rate: %s\n", qPrintable(text.trimmed()));
}

void ViewController::setDataRateIndicatorText(const QString& text) {
    dataRateDisplay->setText(text);
    if (headless_) std::printf("Data rate: %s\n", qPrintable(text));
}

void ViewController::setConnectionIndicatorText(const QString& text) {
    connectionsDisplay->setText(text);
    if (headless_) std::printf("Connections: %s\n", qPrintable(text));
}

void ViewController::setSourceNaming(const SourceNaming& naming) {
    // The title belongs to the top-level window, not to this widget inside it.
    window()->setWindowTitle(qStringFrom(naming.channel));
    sourceNameNote->setText(qStringFrom(naming.note));
    sourceNameField->setText(qStringFrom(naming.name));
    // setText() leaves the cursor at the end, which would scroll a long name; position 0 shows its
    // beginning.
    sourceNameField->setCursorPosition(0);
    // An empty note means there is nothing to report, and hides the whole notice.
    sourceNameNotice->setVisible(!naming.note.empty());
}

// The code is used directly as an index, so the menu's entries must stay in the order of the size
// codes.
void ViewController::setImageSizeMenu(int code) { frameSizePop->setCurrentIndex(code); }

void ViewController::setProgressiveMenu() { frameFormatPop->setCurrentIndex(kProgressive); }

void ViewController::displayAlert(const QString& text) {
    if (headless_) {
        // Line breaks become spaces, so that each alert takes up a single line of standard error.
        std::fprintf(stderr, "patternfeed: %s\n", qPrintable(QString(text).replace(QLatin1Char('\n'), QLatin1Char(' '))));
        return;
    }
    // Allocated on the heap because open() returns at once, while the box is still showing;
    // WA_DeleteOnClose frees it when the user closes it.
    auto* alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Patternfeed"), text, QMessageBox::Ok, window());
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->open();
}

void ViewController::openLink(Link link) {
    const QString address = settings_.address(link);
    if (!platform::openUrl(address)) displayAlert(QStringLiteral("Could not open %1").arg(address));
}

}  // namespace patternfeed
