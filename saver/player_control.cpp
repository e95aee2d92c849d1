#include "saver/player_control.h"

#include <cmath>

namespace zel {

MoviePlayerControl::MoviePlayerControl(std::unique_ptr<MoviePlayer> player)
    : player_(std::move(player)) {}

MoviePlayerControl::~MoviePlayerControl() {
    if (container_) container_->SetSource(nullptr);
}

void MoviePlayerControl::Attach(MovieHost* container) {
    if (container_) container_->SetSource(nullptr);
    container_ = container;
    if (container_) container_->SetSource(this);
}

MovieHost& MoviePlayerControl::Container() const {
    if (!container_) throw PlatformError("the movie player has no container");
    return *container_;
}

void MoviePlayerControl::Changed() {
    // The picture may have changed outside the movie's clock.
    if (container_) container_->Invalidate();
}

std::string MoviePlayerControl::Movie() const {
    return player_->GetMovie();
}

void MoviePlayerControl::SetMovie(const std::string& path) {
    player_->PutMovie(path);
    Changed();
}

void MoviePlayerControl::SetLoop(bool loop) {
    player_->PutLoop(loop);
}

int32_t MoviePlayerControl::FrameNum() const {
    return player_->GetFrameNum();
}

void MoviePlayerControl::SetFrameNum(int32_t frame) {
    player_->PutFrameNum(frame);
    Changed();
}

void MoviePlayerControl::Play() {
    player_->Play();
    Changed();
}

void MoviePlayerControl::Stop() {
    player_->Stop();
    Changed();
}

namespace {

double CheckedSize(double twips) {
    if (!(twips >= 0)) throw PlatformError("invalid size for the movie player");
    return twips;
}

double CheckedPlace(double twips) {
    if (!std::isfinite(twips)) throw PlatformError("invalid place for the movie player");
    return twips;
}

}  // namespace

void MoviePlayerControl::SetLeft(double twips) {
    MovieHost& c = Container();
    c.Move(CheckedPlace(twips), c.Top(), c.Width(), c.Height());
}

void MoviePlayerControl::SetTop(double twips) {
    MovieHost& c = Container();
    c.Move(c.Left(), CheckedPlace(twips), c.Width(), c.Height());
}

void MoviePlayerControl::SetWidth(double twips) {
    MovieHost& c = Container();
    c.Move(c.Left(), c.Top(), CheckedPlace(CheckedSize(twips)), c.Height());
}

void MoviePlayerControl::SetHeight(double twips) {
    MovieHost& c = Container();
    c.Move(c.Left(), c.Top(), c.Width(), CheckedPlace(CheckedSize(twips)));
}

double MoviePlayerControl::Left() const {
    return Container().Left();
}

double MoviePlayerControl::Top() const {
    return Container().Top();
}

double MoviePlayerControl::Width() const {
    return Container().Width();
}

double MoviePlayerControl::Height() const {
    return Container().Height();
}

bool MoviePlayerControl::AdvanceClock(double milliseconds) {
    return player_->AdvanceClock(milliseconds);
}

double MoviePlayerControl::MillisecondsToNextFrame() const {
    return player_->MillisecondsToNextFrame();
}

const uint8_t* MoviePlayerControl::RenderFrame(int width, int height) {
    return player_->Render(width, height);
}

}  // namespace zel
