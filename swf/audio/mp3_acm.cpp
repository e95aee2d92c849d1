// MP3 frames through the system's audio compression manager (msacm32, part
// of Windows), which has carried an MP3 decoder since Windows 2000.
#include <windows.h>
// After windows.h.
#include <mmreg.h>
#include <msacm.h>

#include <cstring>

#include "swf/audio/mp3.h"

namespace zel::swf::audio {
namespace {

constexpr DWORD kSourceBytes = 8192;  // a few frames of the largest kind

// Gathers frames in src_ and converts them into dst_. The prepared header points into both
// vectors, so neither may be resized after the constructor.
class AcmCodec final : public Mp3Codec {
  public:
    AcmCodec(HACMSTREAM stream, int channels) : stream_(stream), channels_(channels) {
        DWORD dst = 0;
        // Asks how much PCM a full source buffer can give; when the manager has no answer, 64 KiB
        // is used.
        if (acmStreamSize(stream_, kSourceBytes, &dst, ACM_STREAMSIZEF_SOURCE) != 0 || dst == 0)
            dst = 65536;
        src_.resize(kSourceBytes);
        dst_.resize(dst);
        std::memset(&header_, 0, sizeof header_);
        header_.cbStruct = sizeof header_;
        header_.pbSrc = src_.data();
        header_.cbSrcLength = kSourceBytes;
        header_.pbDst = dst_.data();
        header_.cbDstLength = dst;
        prepared_ = acmStreamPrepareHeader(stream_, &header_, 0) == 0;
    }
    ~AcmCodec() override {
        if (prepared_) {
            // Convert changes both lengths, and unpreparing requires those the header was prepared
            // with, so they are put back first. The header must also be released before the stream
            // closes.
            header_.cbSrcLength = kSourceBytes;
            header_.cbDstLength = static_cast<DWORD>(dst_.size());
            acmStreamUnprepareHeader(stream_, &header_, 0);
        }
        acmStreamClose(stream_, 0);
    }
    AcmCodec(const AcmCodec&) = delete;
    AcmCodec& operator=(const AcmCodec&) = delete;

    bool Decode(std::span<const uint8_t> frame, std::vector<int16_t>& out) override {
        // held_ bytes left over from earlier calls sit in front of the new frame, and both
        // together must fit the prepared buffer.
        if (!prepared_ || held_ + frame.size() > kSourceBytes) return false;
        std::memcpy(src_.data() + held_, frame.data(), frame.size());
        held_ += frame.size();
        // The start flag goes with each attempt until one conversion has succeeded. Block
        // alignment makes the manager take whole blocks only and leave the rest for the next call.
        return Convert(ACM_STREAMCONVERTF_BLOCKALIGN | (started_ ? 0 : ACM_STREAMCONVERTF_START),
                       out);
    }

    void Flush(std::vector<int16_t>& out) override {
        // Without the block-align flag the leftover bytes are offered too. If nothing was ever
        // converted, there is nothing to end.
        if (prepared_ && started_) Convert(ACM_STREAMCONVERTF_END, out);
    }

  private:
    // Runs one conversion over the held bytes, appends the PCM to `out` and keeps what the codec
    // did not consume. On failure held_ and `out` stay as they were.
    bool Convert(DWORD flags, std::vector<int16_t>& out) {
        header_.cbSrcLength = static_cast<DWORD>(held_);
        header_.cbDstLength = static_cast<DWORD>(dst_.size());
        header_.cbSrcLengthUsed = 0;
        header_.cbDstLengthUsed = 0;
        if (acmStreamConvert(stream_, &header_, flags) != 0) return false;
        started_ = true;
        const size_t used = std::min<size_t>(header_.cbSrcLengthUsed, held_);
        // The unread tail moves to the front, where Decode appends the next frame; the ranges may
        // overlap, hence memmove.
        std::memmove(src_.data(), src_.data() + used, held_ - used);
        held_ -= used;
        const size_t samples = header_.cbDstLengthUsed / sizeof(int16_t);
        const auto* s = reinterpret_cast<const int16_t*>(dst_.data());
        // Only whole sample frames go out: 5 samples in stereo would append 4, so the channels
        // cannot swap places.
        out.insert(out.end(), s, s + samples - samples % static_cast<size_t>(channels_));
        return true;
    }

    HACMSTREAM stream_;
    int channels_;
    ACMSTREAMHEADER header_;
    std::vector<uint8_t> src_, dst_;
    size_t held_ = 0;
    bool prepared_ = false;
    bool started_ = false;
};

}  // namespace

std::unique_ptr<Mp3Codec> CreateMp3Codec(const Mp3Header& first) {
    MPEGLAYER3WAVEFORMAT in;
    std::memset(&in, 0, sizeof in);
    in.wfx.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
    in.wfx.nChannels = static_cast<WORD>(first.channels);
    in.wfx.nSamplesPerSec = static_cast<DWORD>(first.rate);
    // From kbit/s to bytes per second, 1000 / 8 = 125: 128 kbit/s is 16000.
    in.wfx.nAvgBytesPerSec = static_cast<DWORD>(first.bitrate * 125);
    in.wfx.nBlockAlign = 1;
    in.wfx.wBitsPerSample = 0;
    in.wfx.cbSize = MPEGLAYER3_WFX_EXTRA_BYTES;
    in.wID = MPEGLAYER3_ID_MPEG;
    in.fdwFlags = MPEGLAYER3_FLAG_PADDING_OFF;
    in.nBlockSize = static_cast<WORD>(first.bytes);
    in.nFramesPerBlock = 1;
    in.nCodecDelay = 0;

    WAVEFORMATEX out;
    std::memset(&out, 0, sizeof out);
    out.wFormatTag = WAVE_FORMAT_PCM;
    out.nChannels = static_cast<WORD>(first.channels);
    out.nSamplesPerSec = static_cast<DWORD>(first.rate);
    out.wBitsPerSample = 16;
    // Two bytes per sample and channel: stereo at 44100 Hz makes 4 bytes a frame and 176400 a
    // second.
    out.nBlockAlign = static_cast<WORD>(first.channels * 2);
    out.nAvgBytesPerSec = out.nSamplesPerSec * out.nBlockAlign;

    HACMSTREAM stream = nullptr;
    // With no driver named, the manager picks an installed one that can do this conversion. No
    // callback is given, so each conversion is finished when its call returns.
    if (acmStreamOpen(&stream, nullptr, &in.wfx, &out, nullptr, 0, 0,
                      ACM_STREAMOPENF_NONREALTIME) != 0)
        return nullptr;
    // The codec owns the stream from here and closes it in its destructor.
    return std::make_unique<AcmCodec>(stream, first.channels);
}

}  // namespace zel::swf::audio
