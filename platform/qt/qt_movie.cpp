#include "platform/qt/qt_movie.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "platform/qt/pulse_output.h"
#include "platform/qt/qt_platform.h"

namespace zel::qt {

namespace {

// A halted movie is looked at again now and then; Invalidate wakes it sooner.
constexpr double kLongestWaitMs = 1000;
// Time lost while the program was held up (a busy machine, a suspend) is not
// caught up all at once: the movie then runs late rather than racing.
constexpr double kLongestStepMs = 250;
// Past twice the parent's size a picture is rendered smaller and scaled up:
// only a part of it can show, and a render of its full size could take more
// memory than the machine has.
constexpr double kRenderLimit = 2.0;
// Pixel coordinates far beyond any screen, but well inside int.
constexpr double kFarAway = 1.0e9;

double Clamped(double v) {
    return std::clamp(v, -kFarAway, kFarAway);
}

}  // namespace

MovieWidget::MovieWidget(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    // Pointer moves over the player stay here: only the form's own surface
    // reports them.
    setMouseTracking(true);
    setContextMenuPolicy(Qt::PreventContextMenu);
    clock_.setSingleShot(true);
    clock_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&clock_, &QTimer::timeout, [this] { Tick(); });
}

MovieWidget::~MovieWidget() {
    if (audio_) audio_->SetSource(nullptr);
}

void MovieWidget::SetSource(FrameSource* source) {
    AudioSource* sound = source ? source->Audio() : nullptr;
    if (sound && !audio_) audio_ = CreatePulseOutput();
    if (audio_) audio_->SetSource(sound);
    source_ = source;
    image_ = QImage();
    Invalidate();
}

void MovieWidget::Invalidate() {
    dirty_ = true;
    update();
    elapsed_.start();
    Schedule();
}

void MovieWidget::SetArea(const QRectF& area) {
    area_ = area;
    const QRectF inside = area_.intersected(QRectF(QPointF(0, 0), parentWidget()->size()));
    if (inside.isEmpty()) {
        setGeometry(QRect());
        hide();
        return;
    }
    setGeometry(inside.toAlignedRect());
    if (isHidden()) show();
    update();
}

QSize MovieWidget::WantedRenderSize() const {
    const double ratio = devicePixelRatioF();
    double w = area_.width() * ratio;
    double h = area_.height() * ratio;
    if (w <= 0 || h <= 0) return {};
    const QSize room = parentWidget()->size() * ratio;
    const double scale = std::min({1.0, kRenderLimit * std::max(room.width(), 1) / w,
                                   kRenderLimit * std::max(room.height(), 1) / h});
    return {std::max(1, static_cast<int>(std::ceil(w * scale))),
            std::max(1, static_cast<int>(std::ceil(h * scale)))};
}

void MovieWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QSize size = WantedRenderSize();
    if (!source_ || size.isEmpty()) {
        p.fillRect(rect(), Qt::black);
        return;
    }
    if (dirty_ || image_.size() != size) {
        // The source's buffer lives until its next render, which only this
        // widget asks for: no copy is needed.
        const uint8_t* pixels = source_->RenderFrame(size.width(), size.height());
        image_ = QImage(pixels, size.width(), size.height(), size.width() * 4,
                        QImage::Format_RGBA8888_Premultiplied);
        dirty_ = false;
        ++renders_;
    }
    // The part of the picture that falls on this widget.
    const double sx = image_.width() / area_.width();
    const double sy = image_.height() / area_.height();
    const QRectF shown(geometry());
    const QRectF from((shown.x() - area_.x()) * sx, (shown.y() - area_.y()) * sy,
                      shown.width() * sx, shown.height() * sy);
    p.drawImage(QRectF(rect()), image_, from);
}

void MovieWidget::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
}

void MovieWidget::Schedule() {
    if (!source_) {
        clock_.stop();
        return;
    }
    double wait = source_->MillisecondsToNextFrame();
    if (!(wait >= 0)) wait = 0;
    clock_.start(static_cast<int>(std::ceil(std::min(wait, kLongestWaitMs))));
}

void MovieWidget::Tick() {
    if (!source_) return;
    const double ms = std::min(static_cast<double>(elapsed_.restart()), kLongestStepMs);
    if (source_->AdvanceClock(ms)) {
        dirty_ = true;
        update();
    }
    Schedule();
}

void MovieWidget::AdvanceNow(double milliseconds) {
    if (!source_) return;
    if (source_->AdvanceClock(milliseconds)) {
        dirty_ = true;
        update();
    }
    elapsed_.start();
    Schedule();
}

// ---------------------------------------------------------------------------

QtMovieHost::QtMovieHost(QWidget* parent) : widget_(new MovieWidget(parent)) {}

QtMovieHost::~QtMovieHost() {
    // The form's widget owns the child and may already have deleted it.
}

void QtMovieHost::SetEnabled(bool enabled) {
    widget_->setEnabled(enabled);
}

bool QtMovieHost::Enabled() const {
    return widget_->isEnabled();
}

void QtMovieHost::SetVisible(bool visible) {
    widget_->setVisible(visible);
}

bool QtMovieHost::Visible() const {
    return !widget_->isHidden();
}

double QtMovieHost::PixelsToTwipsX(double pixels) const {
    return pixels * TwipsPerPixelX(widget_);
}

double QtMovieHost::PixelsToTwipsY(double pixels) const {
    return pixels * TwipsPerPixelY(widget_);
}

void QtMovieHost::Move(double left, double top, double width, double height) {
    const double tx = TwipsPerPixelX(widget_);
    const double ty = TwipsPerPixelY(widget_);
    pixels_ = QRectF(Clamped(std::round(left / tx)), Clamped(std::round(top / ty)),
                     Clamped(std::max(0.0, std::round(width / tx))),
                     Clamped(std::max(0.0, std::round(height / ty))));
    widget_->SetArea(pixels_);
}

double QtMovieHost::Left() const {
    return PixelsToTwipsX(pixels_.x());
}

double QtMovieHost::Top() const {
    return PixelsToTwipsY(pixels_.y());
}

double QtMovieHost::Width() const {
    return PixelsToTwipsX(pixels_.width());
}

double QtMovieHost::Height() const {
    return PixelsToTwipsY(pixels_.height());
}

void QtMovieHost::SetToolTipText(const std::string& text) {
    widget_->setToolTip(ToQ(text));
}

void QtMovieHost::SetFocus() {
    widget_->setFocus(Qt::OtherFocusReason);
}

void QtMovieHost::SetSource(FrameSource* source) {
    widget_->SetSource(source);
}

void QtMovieHost::Invalidate() {
    widget_->Invalidate();
}

}  // namespace zel::qt
