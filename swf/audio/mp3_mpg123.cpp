// MP3 frames through libmpg123, fed one frame at a time.
#include <mpg123.h>

#include <mutex>

#include "swf/audio/mp3.h"

namespace zel::swf::audio {
namespace {

// Owns the handle: each Decode feeds one frame and drains whatever audio that makes available. An
// error sets failed_, after which Decode returns false at once and Flush does nothing.
class Mpg123Codec final : public Mp3Codec {
  public:
    explicit Mpg123Codec(mpg123_handle* h) : h_(h) {}
    ~Mpg123Codec() override {
        mpg123_close(h_);
        mpg123_delete(h_);
    }
    Mpg123Codec(const Mpg123Codec&) = delete;
    Mpg123Codec& operator=(const Mpg123Codec&) = delete;

    bool Decode(std::span<const uint8_t> frame, std::vector<int16_t>& out) override {
        if (failed_) return false;
        if (mpg123_feed(h_, frame.data(), frame.size()) != MPG123_OK) return Fail();
        return Drain(out);
    }

    void Flush(std::vector<int16_t>& out) override {
        if (!failed_) Drain(out);
    }

  private:
    // Takes decoded frames until the library asks for more input, which is the normal way out; one
    // call may therefore append no samples or those of several frames.
    bool Drain(std::vector<int16_t>& out) {
        for (;;) {
            off_t num = 0;
            unsigned char* audio = nullptr;
            size_t bytes = 0;
            int r = mpg123_decode_frame(h_, &num, &audio, &bytes);
            // Only announces the output format and brings no samples, so the loop asks again.
            if (r == MPG123_NEW_FORMAT) continue;
            if (r == MPG123_NEED_MORE) return true;
            if (r != MPG123_OK) return Fail();
            // The cast relies on the signed 16-bit output that CreateMp3Codec sets as the only
            // encoding.
            const auto* s = reinterpret_cast<const int16_t*>(audio);
            out.insert(out.end(), s, s + bytes / sizeof(int16_t));
        }
    }
    bool Fail() {
        failed_ = true;
        return false;
    }

    mpg123_handle* h_;
    bool failed_ = false;
};

}  // namespace

std::unique_ptr<Mp3Codec> CreateMp3Codec(const Mp3Header& first) {
    static std::once_flag initialised;
    static bool ready = false;
    // The library is initialised once for the process, even if several threads create codecs
    // together; a failure is remembered in `ready` and every later call returns nullptr.
    std::call_once(initialised, [] { ready = mpg123_init() == MPG123_OK; });
    if (!ready) return nullptr;
    int err = MPG123_OK;
    mpg123_handle* h = mpg123_new(nullptr, &err);
    if (!h) return nullptr;
    // Every sample as the frames give it: the movie's seek samples, not an
    // encoder's tag, say what to drop. Other channel modes later in a stream
    // are mixed to the first one's.
    long flags = MPG123_QUIET | (first.channels == 1 ? MPG123_FORCE_MONO : MPG123_FORCE_STEREO);
    mpg123_param(h, MPG123_FLAGS, flags, 0);
    mpg123_param(h, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
    // Limits how many bytes the library skips in search of the next valid header.
    mpg123_param(h, MPG123_RESYNC_LIMIT, 4096, 0);
    // Clears the accepted formats first, so that only the rate, channel count and encoding set
    // next remain.
    mpg123_format_none(h);
    mpg123_format(h, first.rate, first.channels == 1 ? MPG123_MONO : MPG123_STEREO,
                  MPG123_ENC_SIGNED_16);
    if (mpg123_open_feed(h) != MPG123_OK) {
        // No codec owns the handle yet, so it has to be freed here.
        mpg123_delete(h);
        return nullptr;
    }
    return std::make_unique<Mpg123Codec>(h);
}

}  // namespace zel::swf::audio
