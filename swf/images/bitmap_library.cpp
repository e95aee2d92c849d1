/*
 * Keeps the undecoded tag bodies by id and hands out decoded surfaces, going first to the cache,
 * then to the recorded error, and only then to DecodeBitmap. One mutex guards all of this and
 * stays held during a decode, so other callers wait for it. The JPEG tables should be set before a
 * bitmap that needs them is first asked for, since setting them clears neither cached pixels nor
 * recorded errors.
 */
#include "swf/images/bitmap_library.h"

#include <exception>
#include <new>

#include "swf/format/error.h"
#include "swf/images/bitmap.h"

namespace zel::swf::images {

BitmapLibrary::BitmapLibrary(size_t byteLimit) : pixels_(byteLimit) {}

void BitmapLibrary::Define(uint16_t id, uint16_t tagCode, std::span<const uint8_t> body) {
    std::lock_guard lock(mutex_);
    auto [it, added] = definitions_.try_emplace(id);
    // A repeated id leaves the stored body alone, so cached pixels and a recorded error keep
    // matching their definition.
    if (!added) return;
    it->second.tagCode = tagCode;
    it->second.body.assign(body.begin(), body.end());
}

void BitmapLibrary::SetJpegTables(std::span<const uint8_t> tables) {
    std::lock_guard lock(mutex_);
    tables_.assign(tables.begin(), tables.end());
}

bool BitmapLibrary::Has(uint16_t id) const {
    std::lock_guard lock(mutex_);
    return definitions_.count(id) != 0;
}

std::shared_ptr<const Surface> BitmapLibrary::Bitmap(uint16_t id, WorkBudget* budget) {
    std::lock_guard lock(mutex_);
    auto it = definitions_.find(id);
    if (it == definitions_.end()) return nullptr;
    if (auto* kept = pixels_.Find(id)) return *kept;
    Definition& d = it->second;
    // A failed decode is not tried again; the non-empty error string is the mark of it.
    if (!d.error.empty()) return nullptr;
    if (budget) {
        int w = 0, h = 0;
        // A size that cannot be read charges nothing; the decode below then runs and records the
        // cause. A refused charge records no error, so a later call can try again.
        double area = SizeLocked(d, id, &w, &h) ? static_cast<double>(w) * h : 0;
        if (!budget->Charge(Work::Area, area)) return nullptr;
    }
    std::shared_ptr<const Surface> s;
    try {
        s = std::make_shared<Surface>(DecodeBitmap(d.tagCode, d.body, tables_));
        ++decodes_;
    } catch (const FormatError& err) {
        d.error = err.what();
    } catch (const std::bad_alloc&) {
        d.error = "out of memory";
    } catch (const std::exception& err) {
        // Whatever else goes wrong in one bitmap leaves the movie playing.
        d.error = std::string("cannot decode: ") + err.what();
    }
    // The local pointer keeps the surface alive for the caller even if the cache does not hold on
    // to it.
    if (s) pixels_.Put(id, s, s->pixels.size());
    return s;
}

// The caller must already hold the mutex, which is not recursive: calling the public Size from
// Bitmap would deadlock. Cached pixels answer first; a bitmap that failed to decode has no size,
// even if its headers are readable.
bool BitmapLibrary::SizeLocked(const Definition& d, uint16_t id, int* width, int* height) const {
    if (auto* kept = pixels_.Find(id)) {
        *width = (*kept)->width;
        *height = (*kept)->height;
        return true;
    }
    return d.error.empty() && BitmapSize(d.tagCode, d.body, tables_, width, height);
}

bool BitmapLibrary::Size(uint16_t id, int* width, int* height) const {
    std::lock_guard lock(mutex_);
    auto it = definitions_.find(id);
    return it != definitions_.end() && SizeLocked(it->second, id, width, height);
}

std::string BitmapLibrary::Error(uint16_t id) const {
    std::lock_guard lock(mutex_);
    auto it = definitions_.find(id);
    return it == definitions_.end() ? "no such bitmap" : it->second.error;
}

BitmapLibrary::Stats BitmapLibrary::GetStats() const {
    std::lock_guard lock(mutex_);
    return {pixels_.Bytes(), pixels_.Count(), decodes_, pixels_.Evictions()};
}

}  // namespace zel::swf::images
