/*
 * Turns packed pictures and planar float sound into one media file through FFmpeg. The path runs
 * create, begin, any number of writePicture, writeSound and writeSilence calls, then finish;
 * discard drops a file whose header was never written. Pictures are converted into one reused
 * frame, while sound passes through a fifo that cuts it into encoder-sized frames, and both end in
 * encode, which drains packets into the container. The flags begun_ and finished_ decide which
 * calls still act. Errors travel as text, and an empty string means success.
 */
#include "core/recording/media_file_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/display_cache.h"
#include "core/still_files.h"

namespace feedviewer {
namespace {

// The buffer starts zeroed and av_strerror writes a generic text even for a code it doesn't know,
// so the result can be shown as it is.
std::string errorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// A layout that is neither BGRA nor P216 is read as UYVY.
AVPixelFormat sourcePixelFormat(int layout) {
    switch (layout) {
    case kLayoutBGRA: return AV_PIX_FMT_BGRA;
    case kLayoutP216: return AV_PIX_FMT_P216LE;
    default: return AV_PIX_FMT_UYVY422;
    }
}

// What each encoder is given: H.264 at 4:2:0, which every player decodes; ProRes 422 HQ at 10
// bits; FFV1 the picture's own samples, kept without loss.
AVPixelFormat encoderPixelFormat(const std::string& encoder, int layout) {
    if (encoder == "libx264") return AV_PIX_FMT_YUV420P;
    if (encoder == "prores") return AV_PIX_FMT_YUV422P10LE;
    switch (layout) {
    case kLayoutBGRA: return AV_PIX_FMT_BGRA;
    case kLayoutP216: return AV_PIX_FMT_YUV422P16LE;
    default: return AV_PIX_FMT_YUV422P;
    }
}

// Channel layouts libavcodec's AAC encoder takes, by count; a count it has none for records the
// largest one below it.
int aacChannels(int channels, AVChannelLayout& layout) {
    // Indexed by count minus one. Five and six channels have entries of their own, while seven
    // shares the 5.1 entry: a count of 7 gives index 6 and returns 6.
    static const AVChannelLayout kLayouts[] = {AV_CHANNEL_LAYOUT_MONO,         AV_CHANNEL_LAYOUT_STEREO,
                                               AV_CHANNEL_LAYOUT_SURROUND,     AV_CHANNEL_LAYOUT_4POINT0,
                                               AV_CHANNEL_LAYOUT_5POINT0_BACK, AV_CHANNEL_LAYOUT_5POINT1_BACK,
                                               AV_CHANNEL_LAYOUT_5POINT1_BACK, AV_CHANNEL_LAYOUT_7POINT1};
    // The clamp keeps the index within the table: 0 channels gives mono, 16 gives 7.1.
    const int index = std::clamp(channels, 1, 8) - 1;
    layout = kLayouts[index];
    return layout.nb_channels;
}

// Only fills in the description; no sample is changed here. RGB returns early, so its primaries
// and transfer stay unspecified. The BT.601 cases still name the BT.709 transfer, because both
// standards share the same curve.
void describeColour(AVCodecContext* codec, ColourSystem colour, bool rgb) {
    if (rgb) {
        codec->colorspace = AVCOL_SPC_RGB;
        codec->color_range = AVCOL_RANGE_JPEG;
        return;
    }
    codec->color_range = AVCOL_RANGE_MPEG;
    switch (colour) {
    case ColourSystem::Bt709:
        codec->color_primaries = AVCOL_PRI_BT709;
        codec->color_trc = AVCOL_TRC_BT709;
        codec->colorspace = AVCOL_SPC_BT709;
        break;
    case ColourSystem::Bt601Pal:
        codec->color_primaries = AVCOL_PRI_BT470BG;
        codec->color_trc = AVCOL_TRC_BT709;
        codec->colorspace = AVCOL_SPC_BT470BG;
        break;
    case ColourSystem::Bt601Ntsc:
        codec->color_primaries = AVCOL_PRI_SMPTE170M;
        codec->color_trc = AVCOL_TRC_BT709;
        codec->colorspace = AVCOL_SPC_SMPTE170M;
        break;
    }
}

// Derives the shape of one pixel from the shape of the picture. A 16:9 picture of 720x576 gives
// 1.7778 * 576 / 720 = 1.4222, stored as 64/45. An unknown aspect or an empty size counts as
// square.
AVRational sampleAspect(const RecordedVideoFormat& video) {
    if (video.aspect <= 0.0f || video.width <= 0 || video.height <= 0) return {1, 1};
    const double ratio = static_cast<double>(video.aspect) * video.height / video.width;
    // Absorbs rounded aspects: 1.78 at 1920x1080 gives 1.00125, which is meant as square and would
    // otherwise become an odd fraction.
    if (std::abs(ratio - 1.0) < 0.002) return {1, 1};
    return av_d2q(ratio, 1000);
}

// Full scale is symmetric: 1.0 becomes 8388607 * 256 = 2147483392 and -1.0 its negative, so the
// product fits 32 bits. Louder samples are clipped first.
std::int32_t toPcm24(float sample) {
    // 24 bits in the high bytes of a 32-bit sample, as libavcodec's PCM encoders take them.
    const double scaled = std::clamp(static_cast<double>(sample), -1.0, 1.0) * 8388607.0;
    return static_cast<std::int32_t>(std::lround(scaled)) * 256;
}

// UYVY into 4:2:2 planes, as they are (8 bits) or at 10 bits (the samples times 4, so that
// black, white and zero chroma stay exactly 64, 940 and 512): a plain unpacking, several times
// faster than libswscale's general path for the 10-bit planes.
template <typename Sample>
void unpackUyvyRows(const std::uint8_t* data, int width, int height, int shift, AVFrame* frame) {
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = data + static_cast<std::size_t>(y) * width * 2;
        // linesize counts bytes and may include padding, so the row offset is added before the
        // cast to Sample.
        auto* luma = reinterpret_cast<Sample*>(frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0]);
        auto* cb = reinterpret_cast<Sample*>(frame->data[1] + static_cast<std::ptrdiff_t>(y) * frame->linesize[1]);
        auto* cr = reinterpret_cast<Sample*>(frame->data[2] + static_cast<std::ptrdiff_t>(y) * frame->linesize[2]);
        // Four bytes hold two pixels in the order Cb, Y, Cr, Y; the pair shares its chroma.
        for (int pair = 0; pair < width / 2; ++pair) {
            cb[pair] = static_cast<Sample>(row[4 * pair] << shift);
            luma[2 * pair] = static_cast<Sample>(row[4 * pair + 1] << shift);
            cr[pair] = static_cast<Sample>(row[4 * pair + 2] << shift);
            luma[2 * pair + 1] = static_cast<Sample>(row[4 * pair + 3] << shift);
        }
        // An odd width leaves one pixel after the last pair. At width 5 its luma is byte 9 of the
        // row.
        if (width % 2 != 0) luma[width - 1] = static_cast<Sample>(row[2 * (width - 1) + 1] << shift);
    }
}

// Sample type and shift must match the frame's format: 10-bit planes store each sample in two
// bytes, 8-bit planes in one. The largest input, 255, becomes 1020 and still fits 10 bits.
void unpackUyvy(const std::uint8_t* data, int width, int height, bool ten_bits, AVFrame* frame) {
    if (ten_bits)
        unpackUyvyRows<std::uint16_t>(data, width, height, 2, frame);
    else
        unpackUyvyRows<std::uint8_t>(data, width, height, 0, frame);
}

}  // namespace

ColourSystem colourSystemFor(bool high_definition, int lines) {
    if (high_definition) return ColourSystem::Bt709;
    return lines == 576 || lines == 288 ? ColourSystem::Bt601Pal : ColourSystem::Bt601Ntsc;
}

// Only a reference is kept, so the format must outlive the writer.
MediaFileWriter::MediaFileWriter(const RecordingFormat& format) : format_(format) {}

// A begin that failed halfway leaves begun_ false with the container still there, so its file is
// removed. An error from finish is lost here; callers who want it must call finish themselves.
MediaFileWriter::~MediaFileWriter() {
    if (begun_ && !finished_)
        finish();
    else if (!begun_ && container_ != nullptr)
        discard();
    release();
}

// The log level set here applies to the whole process, not just to this writer.
std::string MediaFileWriter::create(const std::string& path) {
    // The encoders' statistics and notes stay out of the program's output; their warnings stay.
    av_log_set_level(AV_LOG_WARNING);
    path_ = path;
    int result = avformat_alloc_output_context2(&container_, nullptr, format_.muxer, path.c_str());
    if (result < 0 || container_ == nullptr) return "the " + std::string(format_.muxer) + " container is not available: " + errorText(result);
    result = avio_open(&container_->pb, path.c_str(), AVIO_FLAG_WRITE);
    if (result < 0) {
        // Without a container, begin refuses to run and the destructor doesn't try to remove a
        // file that was never opened.
        avformat_free_context(container_);
        container_ = nullptr;
        return errorText(result);
    }
    return {};
}

// On failure, what was allocated so far stays in the members for release to free.
std::string MediaFileWriter::openVideo(const RecordedVideoFormat& video) {
    const AVCodec* codec = avcodec_find_encoder_by_name(format_.videoEncoder);
    if (codec == nullptr) return std::string("this system's FFmpeg has no ") + format_.videoEncoder + " encoder";
    video_ = avcodec_alloc_context3(codec);
    video_->width = video.width;
    video_->height = video.height;
    // The time base is the inverse of the rate, so timestamps simply count frames: at 60000/1001,
    // frame 60 lies at 60 * 1001 / 60000 = 1.001 s. Both parts of the rate must be above zero.
    video_->time_base = {video.rateD, video.rateN};
    video_->framerate = {video.rateN, video.rateD};
    video_->pix_fmt = encoderPixelFormat(format_.videoEncoder, video.layout);
    video_->sample_aspect_ratio = sampleAspect(video);
    // Depends on the encoder's format, not the source's: a BGRA source recorded as YUV is
    // described by its colour system, matching the matrix convertPicture uses.
    describeColour(video_, video.colour, video_->pix_fmt == AV_PIX_FMT_BGRA);
    video_->thread_count = 0;  // as many as the cores this process may use
    if (video.interlaced) {
        video_->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
        video_->field_order = AV_FIELD_TT;
    } else {
        video_->field_order = AV_FIELD_PROGRESSIVE;
    }
    // Containers with this flag keep the codec's setup data in their header rather than in the
    // packets. The encoder has to know before it is opened.
    if (container_->oformat->flags & AVFMT_GLOBALHEADER) video_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    const std::string encoder = format_.videoEncoder;
    if (encoder == "libx264") {
        // Fast enough for 1080p60 on four cores, visually clean at its quality.
        av_dict_set(&options, "preset", "veryfast", 0);
        av_dict_set(&options, "crf", "18", 0);
        // A ceiling of 40 Mbit/s at 1080p60 (in proportion for other sizes and rates): a noisy
        // picture would otherwise take more bits than the entropy coder writes in real time.
        const double pixelRate = static_cast<double>(video.width) * video.height * video.rateN / std::max(1, video.rateD);
        // 1920 * 1080 * 60 * 0.32 is 39,813,120 bits per second.
        const auto ceiling = static_cast<std::int64_t>(pixelRate * 0.32);
        video_->rc_max_rate = ceiling;
        // The rate buffer holds one second at the ceiling, limited to what its int field can take.
        video_->rc_buffer_size = static_cast<int>(std::min<std::int64_t>(ceiling, INT32_MAX));
        // Integer division rounds down: 60000/1001 gives 119 frames.
        video_->gop_size = std::max(1, 2 * video.rateN / std::max(1, video.rateD));  // a key frame every 2 s
    } else if (encoder == "prores") {
        // libavcodec's faster ProRes encoder: 1080p at three times the frames of prores_ks.
        video_->profile = FF_PROFILE_PRORES_HQ;
        av_dict_set(&options, "vendor", "apl0", 0);
    } else if (encoder == "ffv1") {
        // Version 3: slices coded on several threads, each with its own checksum.
        av_dict_set(&options, "level", "3", 0);
        av_dict_set(&options, "slicecrc", "1", 0);
        video_->gop_size = 1;
    }
    // avcodec_open2 leaves the options it didn't use in the dictionary, so it is freed on success
    // and failure alike.
    const int result = avcodec_open2(video_, codec, &options);
    av_dict_free(&options);
    if (result < 0) return std::string("the ") + format_.videoEncoder + " encoder did not start: " + errorText(result);
    videoStream_ = avformat_new_stream(container_, nullptr);
    // Must follow the opening, which produces the setup data that is copied into the stream.
    avcodec_parameters_from_context(videoStream_->codecpar, video_);
    // Only a wish: writing the header may replace it, which is why encode rescales each timestamp.
    videoStream_->time_base = video_->time_base;
    videoStream_->avg_frame_rate = video_->framerate;
    videoStream_->r_frame_rate = video_->framerate;
    videoStream_->sample_aspect_ratio = video_->sample_aspect_ratio;
    picture_ = av_frame_alloc();
    picture_->format = video_->pix_fmt;
    picture_->width = video.width;
    picture_->height = video.height;
    // Some encoders (ProRes) describe the colour in every frame, from the frame.
    picture_->color_primaries = video_->color_primaries;
    picture_->color_trc = video_->color_trc;
    picture_->colorspace = video_->colorspace;
    picture_->color_range = video_->color_range;
    // Format and size must be set before this call, since they determine the buffer's size.
    if (av_frame_get_buffer(picture_, 0) < 0) return "no memory for the recording's pictures";
    return {};
}

// Sets up two frames of equal length: sound_ in the encoder's sample format, and gathered_ in
// planar float as a stopover when the two differ.
std::string MediaFileWriter::openAudio(const RecordedAudioFormat& audio) {
    const AVCodec* codec = avcodec_find_encoder_by_name(format_.audioEncoder);
    if (codec == nullptr) return std::string("this system's FFmpeg has no ") + format_.audioEncoder + " encoder";
    audio_ = avcodec_alloc_context3(codec);
    const bool aac = std::strcmp(format_.audioEncoder, "aac") == 0;
    AVChannelLayout layout{};
    if (aac) {
        // The format's limit applies first, then the choice of layout, which can lower the count
        // again: 7 channels within the limit are recorded as 6.
        recordedChannels_ = aacChannels(std::min(audio.channels, format_.audioChannelLimit), layout);
        // Stereo gets 128 kbit/s; eight channels reach the ceiling of 512 kbit/s.
        audio_->bit_rate = std::min(64'000 * recordedChannels_, 512'000);
    } else {
        recordedChannels_ = std::min(audio.channels, format_.audioChannelLimit);
        av_channel_layout_default(&layout, recordedChannels_);
    }
    av_channel_layout_copy(&audio_->ch_layout, &layout);
    av_channel_layout_uninit(&layout);
    audio_->sample_rate = audio.sampleRate;
    // Takes the encoder's first listed format. encodeSoundFrames knows two cases, planar float and
    // interleaved 32-bit integers, so an encoder preferring something else needs a conversion
    // there.
    audio_->sample_fmt = codec->sample_fmts != nullptr ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    audio_->time_base = {1, audio.sampleRate};
    if (container_->oformat->flags & AVFMT_GLOBALHEADER) audio_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int result = avcodec_open2(audio_, codec, nullptr);
    if (result < 0) return std::string("the ") + format_.audioEncoder + " encoder did not start: " + errorText(result);
    audioStream_ = avformat_new_stream(container_, nullptr);
    avcodec_parameters_from_context(audioStream_->codecpar, audio_);
    audioStream_->time_base = audio_->time_base;
    // PCM encoders report 0 because they accept any length; 1024 samples is then the chunk size.
    soundFrameSize_ = audio_->frame_size > 0 ? audio_->frame_size : 1024;
    // Room for four frames is only the start: the fifo grows when a write needs more.
    fifo_ = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, recordedChannels_, soundFrameSize_ * 4);
    sound_ = av_frame_alloc();
    gathered_ = av_frame_alloc();
    for (AVFrame* frame : {sound_, gathered_}) {
        frame->nb_samples = soundFrameSize_;
        frame->sample_rate = audio.sampleRate;
        av_channel_layout_copy(&frame->ch_layout, &audio_->ch_layout);
    }
    sound_->format = audio_->sample_fmt;
    gathered_->format = AV_SAMPLE_FMT_FLTP;
    if (fifo_ == nullptr || av_frame_get_buffer(sound_, 0) < 0 || av_frame_get_buffer(gathered_, 0) < 0)
        return "no memory for the recording's sound";
    return {};
}

// begun_ is set as the last step, so after any earlier failure the file still counts as never
// begun and can be discarded.
std::string MediaFileWriter::begin(const RecordedVideoFormat& video, const RecordedAudioFormat* audio) {
    if (container_ == nullptr) return "the file was not created";
    // Fixes the size and field structure that later pictures are converted to.
    videoFormat_ = video;
    if (std::string error = openVideo(video); !error.empty()) return error;
    // Sound without channels or a sample rate is treated like no sound: audio_ stays null, and the
    // sound calls then succeed without doing anything.
    if (audio != nullptr && audio->channels > 0 && audio->sampleRate > 0) {
        if (std::string error = openAudio(*audio); !error.empty()) return error;
    }
    packet_ = av_packet_alloc();
    AVDictionary* options = nullptr;
    if (std::strcmp(format_.muxer, "mov") == 0 || std::strcmp(format_.muxer, "mp4") == 0)
        av_dict_set(&options, "movflags", "+write_colr", 0);  // the colour description, for players and editors
    const int result = avformat_write_header(container_, &options);
    av_dict_free(&options);
    if (result < 0) return "the file's header could not be written: " + errorText(result);
    begun_ = true;
    return {};
}

// Shared by pictures and sound. A null frame tells the encoder that no more input comes, and the
// loop then collects everything it still holds. One frame in may yield no packet or several.
std::string MediaFileWriter::encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame) {
    int result = avcodec_send_frame(codec, frame);
    if (result < 0 && result != AVERROR_EOF) return "encoding failed: " + errorText(result);
    while ((result = avcodec_receive_packet(codec, packet_)) >= 0) {
        // The last picture lasts one frame; players take the others' lengths from the next one.
        if (packet_->duration == 0 && codec->codec_type == AVMEDIA_TYPE_VIDEO) packet_->duration = 1;
        // From the encoder's units to the muxer's: if a 25 fps stream was given the time base
        // 1/12800, timestamp 3 becomes 1536. The duration set above is converted with it, so it
        // has to be set first.
        av_packet_rescale_ts(packet_, codec->time_base, stream->time_base);
        packet_->stream_index = stream->index;
        // Takes over the packet's data and leaves packet_ blank, so it can be reused without an
        // unref. The muxer orders the packets of both streams by time.
        result = av_interleaved_write_frame(container_, packet_);
        // The muxer's writes are buffered; a failed one shows in the I/O context.
        if (result >= 0 && container_->pb->error < 0) result = container_->pb->error;
        if (result < 0) return "writing the file failed: " + errorText(result);
    }
    // EAGAIN means the encoder wants more input and EOF that it is drained; both are normal ends
    // of the loop.
    if (result != AVERROR(EAGAIN) && result != AVERROR_EOF) return "encoding failed: " + errorText(result);
    return {};
}

// Fills picture_ either by direct unpacking, when a UYVY picture has the recorded size and the
// encoder takes 4:2:2 planes, or through libswscale for everything else.
std::string MediaFileWriter::convertPicture(const std::uint8_t* data, int width, int height, int layout) {
    // The encoder may still hold the previous picture's buffer; this gives picture_ a new one in
    // that case instead of overwriting a picture waiting to be coded.
    if (av_frame_make_writable(picture_) < 0) return "no memory for the recording's pictures";
    if (layout == kLayoutUYVY && width == videoFormat_.width && height == videoFormat_.height &&
        (video_->pix_fmt == AV_PIX_FMT_YUV422P || video_->pix_fmt == AV_PIX_FMT_YUV422P10LE)) {
        unpackUyvy(data, width, height, video_->pix_fmt == AV_PIX_FMT_YUV422P10LE, picture_);
        return {};
    }
    const AVPixelFormat source = sourcePixelFormat(layout);
    const std::size_t w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
    const std::uint8_t* planes[4] = {data, nullptr, nullptr, nullptr};
    // Bytes per row: 4 per pixel for BGRA, 2 for UYVY and for P216's luma.
    int strides[4] = {width * (layout == kLayoutBGRA ? 4 : 2), 0, 0, 0};
    if (layout == kLayoutP216) {
        // P216 stores its interleaved chroma right after the luma: at 1920x1080 it begins at byte
        // 4,147,200. Chroma rows are as long as luma rows.
        planes[1] = data + w * h * 2;
        strides[1] = width * 2;
    }
    // 4:2:2 to 4:2:0 of interlaced pictures takes each field's chroma apart from the other's.
    const AVPixFmtDescriptor* target = av_pix_fmt_desc_get(video_->pix_fmt);
    // Fields are split only when the target halves the chroma vertically and the height is
    // unchanged and even. A picture of another height is scaled as a whole.
    const bool byField = videoFormat_.interlaced && target->log2_chroma_h > 0 && height == videoFormat_.height &&
                         height % 2 == 0;
    const int fields = byField ? 2 : 1;
    // Keeps the context while the parameters stay the same and replaces it when they change, for
    // example when the source switches its size.
    scaler_ = sws_getCachedContext(scaler_, width, height / fields, source, videoFormat_.width, videoFormat_.height / fields,
                                   video_->pix_fmt, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (scaler_ == nullptr) return "the picture could not be converted for the encoder";
    // Repeated for each picture because the context may have just been replaced. The input is full
    // range, the output limited; 1 << 16 is a factor of 1.0 for contrast and saturation.
    if (layout == kLayoutBGRA && video_->pix_fmt != AV_PIX_FMT_BGRA) {
        const int matrix = videoFormat_.colour == ColourSystem::Bt709 ? SWS_CS_ITU709 : SWS_CS_ITU601;
        sws_setColorspaceDetails(scaler_, sws_getCoefficients(SWS_CS_DEFAULT), 1, sws_getCoefficients(matrix), 0, 0,
                                 1 << 16, 1 << 16);
    }
    for (int field = 0; field < fields; ++field) {
        const std::uint8_t* fieldPlanes[4] = {};
        int fieldStrides[4] = {};
        std::uint8_t* outPlanes[4] = {};
        int outStrides[4] = {};
        for (int p = 0; p < 4; ++p) {
            // The second field starts one row down, and doubled strides skip the other field's
            // rows. In 1920-wide UYVY, it starts at byte 3840 and steps 7680. The output is
            // addressed the same way, so the fields end up interleaved again.
            if (planes[p] != nullptr) fieldPlanes[p] = planes[p] + static_cast<std::size_t>(field) * strides[p];
            fieldStrides[p] = strides[p] * fields;
            if (picture_->data[p] != nullptr) outPlanes[p] = picture_->data[p] + static_cast<std::ptrdiff_t>(field) * picture_->linesize[p];
            outStrides[p] = picture_->linesize[p] * fields;
        }
        sws_scale(scaler_, fieldPlanes, fieldStrides, 0, height / fields, outPlanes, outStrides);
    }
    return {};
}

// frame_index must rise from call to call, because the muxer needs increasing timestamps. Gaps are
// allowed: the picture before one is simply shown longer.
std::string MediaFileWriter::writePicture(const std::uint8_t* data, int width, int height, int layout, std::int64_t frame_index) {
    if (!begun_ || finished_) return "the file is not open";
    if (std::string error = convertPicture(data, width, height, layout); !error.empty()) return error;
    picture_->pts = frame_index;
    picture_->interlaced_frame = videoFormat_.interlaced ? 1 : 0;
    picture_->top_field_first = videoFormat_.interlaced ? 1 : 0;
    return encode(video_, videoStream_, picture_);
}

// Sends full frames and leaves the rest in the fifo for the next call. With frames of 1024, two
// writes of 1000 samples give one frame and leave 976. Only finish passes true, which sends that
// rest as a shorter last frame.
std::string MediaFileWriter::encodeSoundFrames(bool including_last) {
    while (av_audio_fifo_size(fifo_) >= soundFrameSize_ || (including_last && av_audio_fifo_size(fifo_) > 0)) {
        const int count = std::min(av_audio_fifo_size(fifo_), soundFrameSize_);
        if (av_frame_make_writable(sound_) < 0) return "no memory for the recording's sound";
        const bool planarFloat = audio_->sample_fmt == AV_SAMPLE_FMT_FLTP;
        // Planar float goes straight into the encoder's frame; other formats take the way through
        // gathered_.
        AVFrame* into = planarFloat ? sound_ : gathered_;
        if (av_audio_fifo_read(fifo_, reinterpret_cast<void**>(into->extended_data), count) < count) return "the sound could not be gathered";
        if (!planarFloat) {
            // 24-bit PCM: interleaved 32-bit samples.
            auto* out = reinterpret_cast<std::int32_t*>(sound_->data[0]);
            // Interleaves the channels: in stereo, sample 3 of channel 1 lands at index 3 * 2 + 1
            // = 7.
            for (int s = 0; s < count; ++s)
                for (int c = 0; c < recordedChannels_; ++c)
                    out[s * recordedChannels_ + c] = toPcm24(reinterpret_cast<const float*>(gathered_->extended_data[c])[s]);
        }
        sound_->nb_samples = count;
        // Timestamps count samples, so at 48 kHz the value 48000 is one second. The sound's
        // position depends only on how much was written before, so a pause in it has to be filled
        // with writeSilence.
        sound_->pts = soundPts_;
        soundPts_ += count;
        if (std::string error = encode(audio_, audioStream_, sound_); !error.empty()) return error;
        // Back to the full length, because av_frame_make_writable sizes a new buffer by this
        // field.
        sound_->nb_samples = soundFrameSize_;
    }
    return {};
}

// Unlike writePicture, reports success when the file isn't open, has no sound or there is nothing
// to write.
std::string MediaFileWriter::writeSound(const float* samples, int channel_stride, int channels, int count) {
    if (!begun_ || finished_ || audio_ == nullptr || count <= 0) return {};
    std::vector<void*> planes(static_cast<std::size_t>(recordedChannels_));
    for (int c = 0; c < recordedChannels_; ++c) {
        // A channel the stream lost is filled from its first channel rather than left unset.
        const int from = c < channels ? c : 0;
        // The stride counts floats, not bytes. The const_cast only suits the fifo's signature; a
        // write reads from these planes. If one channel arrives for a stereo recording, both
        // planes point at it.
        planes[static_cast<std::size_t>(c)] = const_cast<float*>(samples + static_cast<std::ptrdiff_t>(from) * channel_stride);
    }
    if (av_audio_fifo_write(fifo_, planes.data(), count) < count) return "no memory for the recording's sound";
    return encodeSoundFrames(false);
}

// Uses the same fifo as real sound, so the order is kept and soundPts_ moves on. A count of zero
// or less writes nothing.
std::string MediaFileWriter::writeSilence(std::int64_t count) {
    if (!begun_ || finished_ || audio_ == nullptr) return {};
    const std::vector<float> zeros(static_cast<std::size_t>(soundFrameSize_), 0.0f);
    // The channels all point at the same block of zeros, one frame long.
    std::vector<void*> planes(static_cast<std::size_t>(recordedChannels_), const_cast<float*>(zeros.data()));
    while (count > 0) {
        // 2500 samples with frames of 1024 go in as 1024, 1024 and 452. Encoding after each chunk
        // keeps the fifo small however long the silence is.
        const int chunk = static_cast<int>(std::min<std::int64_t>(count, soundFrameSize_));
        if (av_audio_fifo_write(fifo_, planes.data(), chunk) < chunk) return "no memory for the recording's sound";
        count -= chunk;
        if (std::string error = encodeSoundFrames(false); !error.empty()) return error;
    }
    return {};
}

// Carries on after an error so that as much of the file as possible is completed, and returns the
// first one. A second call returns an empty string, whatever the first returned.
std::string MediaFileWriter::finish() {
    if (!begun_ || finished_) return finished_ ? std::string() : "the file was not begun";
    // Set before the work, so that a failed finish isn't repeated by the destructor.
    finished_ = true;
    std::string error;
    const auto keep = [&error](std::string next) {
        if (error.empty()) error = std::move(next);
    };
    if (audio_ != nullptr) {
        // The fifo's rest has to go in before the null frame, after which the encoder takes no
        // more sound.
        keep(encodeSoundFrames(true));
        keep(encode(audio_, audioStream_, nullptr));
    }
    keep(encode(video_, videoStream_, nullptr));
    // Needs the packets of both encoders written and the file still open.
    const int trailer = av_write_trailer(container_);
    if (trailer < 0) keep("the file's index could not be written: " + errorText(trailer));
    // Closing writes out what is still buffered, so a full disk may show only here.
    const int closed = avio_closep(&container_->pb);
    if (closed < 0) keep("the file could not be closed: " + errorText(closed));
    release();
    return error;
}

void MediaFileWriter::discard() {
    // A file with a header is left to finish, even when the recording is short.
    if (begun_) return;
    // Closed before the removal, since Windows doesn't normally delete a file that is open.
    if (container_ != nullptr && container_->pb != nullptr) avio_closep(&container_->pb);
    if (!path_.empty()) removePartialFile(path_);
    release();
}

// May run more than once, for example from finish and then from the destructor, so each pointer
// must be null afterwards. The FFmpeg calls given a pointer's address reset it themselves; the
// fifo and the scaler are reset by hand.
void MediaFileWriter::release() {
    avcodec_free_context(&video_);
    avcodec_free_context(&audio_);
    av_frame_free(&picture_);
    av_frame_free(&sound_);
    av_frame_free(&gathered_);
    av_packet_free(&packet_);
    if (fifo_ != nullptr) av_audio_fifo_free(fifo_);
    fifo_ = nullptr;
    sws_freeContext(scaler_);
    scaler_ = nullptr;
    if (container_ != nullptr) {
        // avformat_free_context doesn't close the file, so it is closed here unless finish or
        // discard already did.
        if (container_->pb != nullptr) avio_closep(&container_->pb);
        avformat_free_context(container_);
        container_ = nullptr;
    }
    // The streams belong to the container and were freed with it.
    videoStream_ = audioStream_ = nullptr;
}

}  // namespace feedviewer
