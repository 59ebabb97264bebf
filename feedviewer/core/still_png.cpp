/*
 * Saves a still as PNG in its own depth: BGRA as 8-bit RGBA, UYVY as 8-bit RGB and P216 as 16-bit
 * RGB. writeStillPng checks the picture, owns the file and the row buffer, and removes the file on
 * failure; encodePng converts one row at a time into that buffer and passes it to libpng. libpng
 * errors, including failed writes, store their text in PngErrors and jump back to encodePng, which
 * frees the libpng structures.
 */
#include "core/still_png.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/still_files.h"

namespace feedviewer {
namespace {

// Limited-range Y'CbCr to full-range R'G'B' at `full_scale` (255 or 65535); luma black and the
// chroma zero are 16 and 128 at 8 bits, times 256 at 16 bits.
class YCbCrToRgb {
public:
    YCbCrToRgb(LumaCoefficients m, int bits) {
        const double scale = bits == 16 ? 256.0 : 1.0;
        fullScale_ = bits == 16 ? 65535.0 : 255.0;
        black_ = 16.0 * scale;
        zero_ = 128.0 * scale;
        // The three luma weights add up to 1, and green is what remains once red and blue are
        // taken out of luma; that is why its two factors are negative and divided by kg.
        const double kg = 1.0 - m.kr - m.kb;
        // Luma spans 219 steps and chroma 224 at 8 bits. White at 235 gives (235 - 16) x 255 / 219
        // = 255, and at 16 bits 60160 gives 65535.
        luma_ = fullScale_ / (219.0 * scale);
        const double chroma = fullScale_ / (224.0 * scale);
        redFromCr_ = chroma * 2.0 * (1.0 - m.kr);
        greenFromCb_ = -chroma * 2.0 * (1.0 - m.kb) * m.kb / kg;
        greenFromCr_ = -chroma * 2.0 * (1.0 - m.kr) * m.kr / kg;
        blueFromCb_ = chroma * 2.0 * (1.0 - m.kb);
    }

    void convert(int y, int cb, int cr, unsigned rgb[3]) const {
        const double luma = (y - black_) * luma_;
        const double b = cb - zero_, r = cr - zero_;
        rgb[0] = channel(luma + redFromCr_ * r);
        rgb[1] = channel(luma + greenFromCb_ * b + greenFromCr_ * r);
        rgb[2] = channel(luma + blueFromCb_ * b);
    }

private:
    // Clamping comes before the unsigned conversion because valid input can leave the range: luma
    // 0 with neutral chroma gives about -18.6, which becomes 0.
    unsigned channel(double value) const { return static_cast<unsigned>(std::lround(std::clamp(value, 0.0, fullScale_))); }

    double fullScale_, black_, zero_, luma_, redFromCr_, greenFromCb_, greenFromCr_, blueFromCb_;
};

std::uint16_t sample16(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] | at[1] << 8); }

// The chroma pair of pixel x in a 4:2:2 row of `samples` samples, read by `read`; a last odd
// pixel without a pair of its own takes the pair before it.
template <typename Read>
void chromaOf(int x, int width, Read read, int& cb, int& cr) {
    // In a row of width 5, pixel 4 would need samples 4 and 5, but 5 is outside the row, so it
    // takes samples 2 and 3. A row of width 1 has no full pair, and -1 tells the caller to use
    // neutral chroma.
    int pair = x / 2;
    if (2 * pair + 1 >= width && pair > 0) --pair;
    if (2 * pair + 1 >= width) {
        cb = cr = -1;
        return;
    }
    cb = read(2 * pair);
    cr = read(2 * pair + 1);
}

void uyvyRow(const YCbCrToRgb& matrix, const std::uint8_t* row, int width, std::uint8_t* out) {
    for (int x = 0; x < width; ++x) {
        int cb, cr;
        // Chroma sits in the even bytes, so sample i is at byte 2i, alternating Cb and Cr; luma is
        // in the odd bytes.
        chromaOf(x, width, [row](int i) { return row[2 * i]; }, cb, cr);
        if (cb < 0) cb = cr = 128;
        unsigned rgb[3];
        matrix.convert(row[2 * x + 1], cb, cr, rgb);
        for (int c = 0; c < 3; ++c) out[3 * x + c] = static_cast<std::uint8_t>(rgb[c]);
    }
}

void p216Row(const YCbCrToRgb& matrix, const std::uint8_t* luma, const std::uint8_t* chroma, int width, std::uint8_t* out) {
    for (int x = 0; x < width; ++x) {
        int cb, cr;
        chromaOf(x, width, [chroma](int i) { return sample16(chroma + 2 * i); }, cb, cr);
        // The 16-bit chroma zero, 128 x 256, so a picture one pixel wide comes out grey.
        if (cb < 0) cb = cr = 32768;
        unsigned rgb[3];
        matrix.convert(sample16(luma + 2 * x), cb, cr, rgb);
        for (int c = 0; c < 3; ++c) {  // PNG samples are big-endian
            out[6 * x + 2 * c] = static_cast<std::uint8_t>(rgb[c] >> 8);
            out[6 * x + 2 * c + 1] = static_cast<std::uint8_t>(rgb[c]);
        }
    }
}

void bgraRow(const std::uint8_t* row, int width, std::uint8_t* out) {
    for (int x = 0; x < width; ++x) {
        // Red and blue change places because PNG stores RGBA; alpha is copied unchanged.
        out[4 * x] = row[4 * x + 2];
        out[4 * x + 1] = row[4 * x + 1];
        out[4 * x + 2] = row[4 * x];
        out[4 * x + 3] = row[4 * x + 3];
    }
}

// Passed to libpng as its error pointer, so it must outlive the write struct.
struct PngErrors {
    std::jmp_buf jump;
    char message[256] = {};
};

// libpng requires that an error handler does not return. The text is copied before the jump, as
// encodePng destroys the libpng structures before the message is used.
void onPngError(png_structp png, png_const_charp text) {
    auto* errors = static_cast<PngErrors*>(png_get_error_ptr(png));
    std::snprintf(errors->message, sizeof errors->message, "%s", text);
    std::longjmp(errors->jump, 1);
}

void onPngWarning(png_structp, png_const_charp) {}

// libpng's own writer, with the system's reason kept when a write fails.
void writeToFile(png_structp png, png_bytep data, png_size_t length) {
    auto* file = static_cast<std::FILE*>(png_get_io_ptr(png));
    // png_error does not return: it ends in onPngError, so a short write abandons the encoding at
    // once.
    if (std::fwrite(data, 1, length, file) != length) png_error(png, std::strerror(errno));
}

void flushFile(png_structp png) { std::fflush(static_cast<std::FILE*>(png_get_io_ptr(png))); }

// Writes the rows; false with the reason in errors.message. Kept apart from the function that owns
// the C++ objects, since libpng leaves it by longjmp.
bool encodePng(std::FILE* file, const StillPicture& picture, LumaCoefficients coefficients, PngErrors& errors,
               std::vector<std::uint8_t>& row) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &errors, onPngError, onPngWarning);
    if (png == nullptr) {
        std::snprintf(errors.message, sizeof errors.message, "libpng could not start");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // A libpng error further down returns here with a nonzero value. png and info are set before
    // setjmp and not changed until the final cleanup, so they still hold their values after the
    // jump.
    if (info == nullptr || setjmp(errors.jump) != 0) {
        if (errors.message[0] == '\0') std::snprintf(errors.message, sizeof errors.message, "libpng could not start");
        png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
        return false;
    }
    const int width = picture.width, height = picture.height;
    const bool bgra = picture.layout == kLayoutBGRA, p216 = picture.layout == kLayoutP216;
    png_set_write_fn(png, file, writeToFile, flushFile);
    // Depth and colour type must agree with the row size chosen in writeStillPng: 4, 6 or 3 bytes
    // a pixel.
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), p216 ? 16 : 8,
                 bgra ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const YCbCrToRgb matrix(coefficients, p216 ? 16 : 8);
    const std::size_t w = static_cast<std::size_t>(width);
    const std::uint8_t* data = picture.bytes.data();
    for (int y = 0; y < height; ++y) {
        // Offsets are computed in size_t to avoid int overflow. For P216 the chroma plane follows
        // the whole luma plane, at byte 4147200 for 1920 x 1080, and has rows of the same length.
        const std::size_t line = static_cast<std::size_t>(y);
        if (bgra)
            bgraRow(data + line * w * 4, width, row.data());
        else if (p216)
            p216Row(matrix, data + line * w * 2, data + w * static_cast<std::size_t>(height) * 2 + line * w * 2, width, row.data());
        else
            uyvyRow(matrix, data + line * w * 2, width, row.data());
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

// Returns an empty string on success, otherwise the reason for the failure.
std::string writeStillPng(const StillPicture& picture, LumaCoefficients matrix, const std::string& path) {
    // Checked before the file is opened, so an unusable picture leaves an existing file alone. The
    // row loops rely on this size and do no bounds checks of their own.
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.bytes.size() < packedPictureBytes(picture.width, picture.height, picture.layout))
        return "there is no picture to save";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return std::strerror(errno);
    const std::size_t bytesPerPixel = picture.layout == kLayoutBGRA ? 4 : picture.layout == kLayoutP216 ? 6 : 3;
    std::vector<std::uint8_t> row(static_cast<std::size_t>(picture.width) * bytesPerPixel);
    PngErrors errors;
    bool written = encodePng(file, picture, matrix, errors, row);
    // Flushing brings out errors for data still in the stdio buffer while errno gives the reason.
    if (written && std::fflush(file) != 0) {
        std::snprintf(errors.message, sizeof errors.message, "%s", std::strerror(errno));
        written = false;
    }
    // The file is closed whether or not encoding worked; the first failure's message is kept.
    if (std::fclose(file) != 0 && written) {
        std::snprintf(errors.message, sizeof errors.message, "%s", std::strerror(errno));
        written = false;
    }
    if (written) return {};
    removePartialFile(path);
    return errors.message;
}

}  // namespace feedviewer
