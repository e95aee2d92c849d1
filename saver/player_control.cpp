/*
 * Lets a form drive a movie player that runs on its container's movie thread. Commands go to the
 * container through Tell and bring nothing back, while queries go through Ask and wait for their
 * answer; with no container attached, both act on the player directly. Place and size belong to
 * the container, so they need one and throw PlatformError without it.
 */
#include "saver/player_control.h"

#include <cmath>
#include <memory>
#include <utility>

namespace zel {

namespace {

// Holds its own share of the player, so the player lasts as long as the source does, even after
// the control is gone.
class PlayerSource : public FrameSource {
  public:
    explicit PlayerSource(std::shared_ptr<MoviePlayer> player) : player_(std::move(player)) {}
    bool AdvanceClock(double milliseconds) override { return player_->AdvanceClock(milliseconds); }
    double MillisecondsToNextFrame() const override { return player_->MillisecondsToNextFrame(); }
    void RenderFrame(const PictureRequest& request, Picture& out) override {
        player_->Render(request, out);
    }
    AudioSource* Audio() override { return player_->Audio(); }
    bool TellsPicturesApart() const override { return player_->TellsPicturesApart(); }

  private:
    std::shared_ptr<MoviePlayer> player_;
};

}  // namespace

MoviePlayerControl::MoviePlayerControl(std::unique_ptr<MoviePlayer> player)
    : player_(std::move(player)), source_(std::make_shared<PlayerSource>(player_)) {}

MoviePlayerControl::~MoviePlayerControl() {
    // The container must still exist here. Form1 detaches in its own destructor because its
    // window_, declared after the control, is destroyed first.
    if (container_) container_->SetSource(nullptr);
}

void MoviePlayerControl::Attach(MovieHost* container) {
    if (container_) container_->SetSource(nullptr);
    container_ = container;
    if (container_) container_->SetSource(source_);
}

MovieHost& MoviePlayerControl::Container() const {
    if (!container_) throw PlatformError("the movie player has no container");
    return *container_;
}

void MoviePlayerControl::Tell(std::function<void(MoviePlayer&)> change, bool changesPicture) {
    // With no container the change runs at once, on the caller's thread.
    if (!container_) {
        change(*player_);
        return;
    }
    // The command owns the player, whatever becomes of this control.
    container_->Post([player = player_, change = std::move(change)] { change(*player); },
                     changesPicture);
}

template <typename T>
T MoviePlayerControl::Ask(T (*read)(const MoviePlayer&)) const {
    if (!container_) return read(*player_);
    // The query owns what it writes: an event handled while it waits may end
    // the program, and this frame with it.
    auto answer = std::make_shared<T>();
    // WhileWaiting goes along so that the caller's work continues during the wait; Form1 polls the
    // pointer with it.
    container_->Call([player = player_, answer, read] { *answer = read(*player); }, WhileWaiting);
    return *answer;
}

std::string MoviePlayerControl::Movie() const {
    return Ask<std::string>([](const MoviePlayer& p) { return p.GetMovie(); });
}

void MoviePlayerControl::SetMovie(const std::string& path) {
    // The path is captured by value, since the command may run after the caller's string is gone.
    Tell([path](MoviePlayer& p) { p.PutMovie(path); });
}

void MoviePlayerControl::SetLoop(bool loop) {
    Tell([loop](MoviePlayer& p) { p.PutLoop(loop); }, false);
}

int32_t MoviePlayerControl::FrameNum() const {
    return Ask<int32_t>([](const MoviePlayer& p) { return p.GetFrameNum(); });
}

void MoviePlayerControl::SetFrameNum(int32_t frame) {
    Tell([frame](MoviePlayer& p) { p.PutFrameNum(frame); });
}

void MoviePlayerControl::Play() {
    Tell([](MoviePlayer& p) { p.Play(); });
}

void MoviePlayerControl::Stop() {
    Tell([](MoviePlayer& p) { p.Stop(); });
}

namespace {

double CheckedSize(double twips) {
    // Written as a negation so that NaN, which fails every comparison, is refused too.
    if (!(twips >= 0)) throw PlatformError("invalid size for the movie player");
    return twips;
}

double CheckedPlace(double twips) {
    // Negative places are valid: at a width fraction of 3/2, a window 1000 wide gets a player 1500
    // wide, with its left at -250.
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
    // CheckedSize lets infinity through and CheckedPlace stops it. Either throws before Move is
    // called, so the old size stays.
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

}  // namespace zel
