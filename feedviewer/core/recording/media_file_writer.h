// One recording file through libavformat and libavcodec: the container and encoders of a
// RecordingFormat, pictures converted to what the encoder takes, sound gathered into the encoder's
// frames. Used from one thread at a time (the recorder's); the encoders run threads of their own.
#pragma once

#include <cstdint>
#include <string>

#include "core/recording/recording_format.h"

struct AVAudioFifo;
struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct SwsContext;

namespace feedviewer {

// The colour system the pictures are in, for conversion and for the file's colour description.
enum class ColourSystem { Bt709, Bt601Pal, Bt601Ntsc };

// BT.709 for a high-definition source (sourceIsHighDefinition); else BT.601 of 625-line systems
// for pictures of 576 lines or their fields, of 525-line systems for the others.
ColourSystem colourSystemFor(bool high_definition, int lines);

struct RecordedVideoFormat {
    int width = 0;
    int height = 0;
    int layout = 0;  // of the pictures as the first one came
    int rateN = 0;
    int rateD = 0;
    bool interlaced = false;  // both fields in each picture, the top one first
    float aspect = 0.0f;      // of the picture; 0 means square pixels
    ColourSystem colour = ColourSystem::Bt709;
};

struct RecordedAudioFormat {
    int sampleRate = 0;
    int channels = 0;
};

class MediaFileWriter {
public:
    explicit MediaFileWriter(const RecordingFormat& format);
    // A file that was begun and not finished is finished; one never begun is removed.
    ~MediaFileWriter();
    MediaFileWriter(const MediaFileWriter&) = delete;
    MediaFileWriter& operator=(const MediaFileWriter&) = delete;

    // Creates the file, so that a name that cannot be written is known before anything arrives.
    // Empty on success, else why not.
    std::string create(const std::string& path);
    // Opens the encoders and writes the file's header; `audio` null: a file without sound.
    std::string begin(const RecordedVideoFormat& video, const RecordedAudioFormat* audio);
    bool begun() const { return begun_; }
    // The channels that go into the file (the format's limit, and layouts AAC knows).
    int recordedChannels() const { return recordedChannels_; }

    // A packed picture (rows back to back) as frame `frame_index` of the stream's rate; a picture
    // of another size or layout than the first is scaled to the first one's.
    std::string writePicture(const std::uint8_t* data, int width, int height, int layout, std::int64_t frame_index);
    // Planar float samples, channel c from samples + c * channel_stride; channels past the
    // recorded ones are left out.
    std::string writeSound(const float* samples, int channel_stride, int channels, int count);
    std::string writeSilence(std::int64_t count);

    // Flushes the encoders and closes the file with its index, playable; the first error, if any.
    std::string finish();
    // Closes and removes a file that was never begun.
    void discard();

private:
    std::string openVideo(const RecordedVideoFormat& video);
    std::string openAudio(const RecordedAudioFormat& audio);
    std::string encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame);
    std::string encodeSoundFrames(bool including_last);
    std::string convertPicture(const std::uint8_t* data, int width, int height, int layout);
    void release();

    const RecordingFormat& format_;
    std::string path_;
    AVFormatContext* container_ = nullptr;
    AVCodecContext* video_ = nullptr;
    AVCodecContext* audio_ = nullptr;
    AVStream* videoStream_ = nullptr;
    AVStream* audioStream_ = nullptr;
    AVFrame* picture_ = nullptr;
    AVFrame* sound_ = nullptr;
    AVFrame* gathered_ = nullptr;  // planar float, as the fifo holds it
    AVPacket* packet_ = nullptr;
    AVAudioFifo* fifo_ = nullptr;
    SwsContext* scaler_ = nullptr;
    RecordedVideoFormat videoFormat_;
    int recordedChannels_ = 0;
    int soundFrameSize_ = 0;
    std::int64_t soundPts_ = 0;
    bool begun_ = false;
    bool finished_ = false;
};

}  // namespace feedviewer
