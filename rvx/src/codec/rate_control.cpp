#include "codec/rate_control.h"

#include <algorithm>
#include <cmath>

namespace rvx::codec {
namespace {

constexpr double kLowestBitsPerPixel = 0.3;
constexpr double kHighestBitsPerPixel = 1.8;
// A frame aims at this share of its budget, so that the next one, a little harder, still fits.
constexpr double kTargetShare = 0.88;
// Frames between these shares of the budget keep their quality, so that it does not hunt.
constexpr double kSteadyLow = 0.75;
constexpr double kSteadyHigh = 1.0;
// JPEG sizes fall about as the quantisation scale to this power, at the rates a budget allows.
constexpr double kSizeExponent = 0.8;
// Quality rises by at most this factor of the scale a frame, so that a single easy frame does
// not bring an overshoot after it.
constexpr double kLargestFinerStep = 0.7;
constexpr double kQualityOneScale = 5000;
// Smoothed planes at quality 1 code to about a third of the unsmoothed ones: like this scale.
constexpr double kSmoothScale = 20000;

double scaleOf(JpegSetting setting) {
    if (setting.smooth) return kSmoothScale;
    return setting.quality < 50 ? 5000.0 / setting.quality : 200.0 - 2.0 * setting.quality;
}

JpegSetting settingOf(double scale) {
    if (scale > 2 * kQualityOneScale) return {1, true};
    const double quality = scale >= 100 ? 5000.0 / scale : (200.0 - scale) / 2;
    return {std::clamp(static_cast<int>(std::lround(quality)), 1, 100), false};
}

}  // namespace

double budgetBitsPerPixel(int codec_quality) {
    const double share = (std::clamp(codec_quality, 1, 100) - 1) / 99.0;
    return kLowestBitsPerPixel + share * (kHighestBitsPerPixel - kLowestBitsPerPixel);
}

std::size_t frameBudgetBytes(int codec_quality, int width, int height) {
    return static_cast<std::size_t>(budgetBitsPerPixel(codec_quality) * width * height / 8);
}

JpegSetting RateControl::nextSetting(int ceiling) const {
    if (scale_ <= 0) return {ceiling, false};
    JpegSetting setting = settingOf(scale_);
    setting.quality = std::min(ceiling, setting.quality);
    return setting;
}

void RateControl::record(JpegSetting setting, std::size_t bytes, std::size_t budget) {
    const double used = scaleOf(setting);
    const double share = budget > 0 ? static_cast<double>(bytes) / static_cast<double>(budget) : 1.0;
    if (share >= kSteadyLow && share <= kSteadyHigh) {
        scale_ = used;
        return;
    }
    const double wanted = used * std::pow(std::max(share, 1e-3) / kTargetShare, 1.0 / kSizeExponent);
    scale_ = std::clamp(wanted, used * kLargestFinerStep, kSmoothScale);
}

}  // namespace rvx::codec
