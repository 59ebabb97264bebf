// Test signals of the SDK tools: colour bars with a moving box in every layout the SDK carries,
// the hard pictures of a camera's grain and of noise, a 1 kHz tone, and the luma PSNR between
// two pictures.
#pragma once

#include <cstdint>
#include <vector>

namespace rvx::tools {

// 75% colour bars over the whole picture; with `frame` >= 0 a white box moves across it, one
// step per frame. BGRA carries an alpha ramp from left to right. Tightly packed.
void drawTestPicture(std::uint32_t fourcc, int width, int height, std::int64_t frame, std::vector<std::uint8_t>& out);

// A moving camera picture in UYVY: soft gradients, a drifting bright disc and a slow ripple,
// under a grain of its own in every frame (Gaussian, sigma 3 code values in luma, 2 in chroma),
// as a sensor gives it. The same frame number gives the same picture.
void drawGrainPicture(int width, int height, std::int64_t frame, std::vector<std::uint8_t>& out);

// UYVY of which every byte is random, new in every frame: the picture that no codec makes smaller.
void drawNoisePicture(int width, int height, std::int64_t frame, std::vector<std::uint8_t>& out);

// One buffer of a 1 kHz sine at -20 dBFS, continuing the phase from `first_sample`, planar.
void drawTone(int sample_rate, int channels, int samples, std::int64_t first_sample, std::vector<float>& out);

// PSNR in dB of the luma of two tightly packed pictures of the same layout (UYVY, BGRA through
// BT.709 luma, P216 at 16 bits); 99 when they are identical.
double lumaPsnr(std::uint32_t fourcc, int width, int height, const std::uint8_t* a, const std::uint8_t* b);

}  // namespace rvx::tools
