#include "platform/qt/qt_movie.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "platform/qt/pulse_output.h"
#include "platform/qt/qt_platform.h"

namespace zel::qt {

namespace {

// Pixel coordinates far beyond any screen, but well inside int.
constexpr double kFarAway = 1.0e9;

double Clamped(double v) {
    return std::clamp(v, -kFarAway, kFarAway);
}

}  // namespace

MovieWidget::MovieWidget(QWidget* parent, std::unique_ptr<MovieClock> clock)
    : QWidget(parent),
      core_(std::make_unique<MovieHostCore>(*this, clock ? std::move(clock) : SteadyMovieClock())) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    // Pointer moves over the player stay here: only the form's own surface
    // reports them.
    setMouseTracking(true);
    setContextMenuPolicy(Qt::PreventContextMenu);
}

MovieWidget::~MovieWidget() {
    // The sound lets go of its source before the host lets go of it.
    if (audio_) audio_->SetSource(nullptr);
    // The host goes first, so that its thread never wakes a widget that is gone.
    core_.reset();
}

void MovieWidget::SetSound(AudioSource* sound) {
    if (sound && !audio_) audio_ = CreatePulseOutput();
    if (audio_) audio_->SetSource(sound);
}

void MovieWidget::SetArea(const QRectF& area) {
    area_ = area;
    const QRectF inside = area_.intersected(QRectF(QPointF(0, 0), parentWidget()->size()));
    if (inside.isEmpty()) {
        setGeometry(QRect());
        hide();
    } else {
        setGeometry(inside.toAlignedRect());
        if (isHidden()) show();
        update();
    }
    UpdateView();
}

void MovieWidget::resizeEvent(QResizeEvent*) {
    UpdateView();
}

void MovieWidget::UpdateView() {
    // In device pixels of the parent's surface.
    const double ratio = devicePixelRatioF();
    MovieView v;
    v.left = area_.x() * ratio;
    v.top = area_.y() * ratio;
    v.width = area_.width() * ratio;
    v.height = area_.height() * ratio;
    const QSize room = parentWidget()->size() * ratio;
    v.surfaceWidth = room.width();
    v.surfaceHeight = room.height();
    core_->SetView(v);
}

QSize MovieWidget::RenderSize() const {
    return {core_->Shown().width, core_->Shown().height};
}

void MovieWidget::Wake() {
    // From the movie thread: a queued call, run on this widget's thread.
    QMetaObject::invokeMethod(
        this, [this] { PictureReady(); }, Qt::QueuedConnection);
}

void MovieWidget::HandleEventsUntil(const std::function<bool()>& done) {
    // The timer only ends each wait for events in time.
    QTimer beat;
    beat.start(50);
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void MovieWidget::PictureReady() {
    if (!core_->TakePicture()) return;
    const Picture& pic = core_->Shown();
    const PictureRequest& as = core_->ShownAs();
    if (pic.width != as.shown.width || pic.height != as.shown.height) {
        update();  // scaled up: all of it
        return;
    }
    // Only what changed, in this widget's coordinates.
    const double ratio = devicePixelRatioF();
    for (const PictureRequest::Rect& r : pic.changed) {
        const QRectF part((as.shown.left + r.left) / ratio - x(),
                          (as.shown.top + r.top) / ratio - y(), r.width / ratio, r.height / ratio);
        update(part.toAlignedRect());
    }
}

void MovieWidget::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    const Picture& pic = core_->Shown();
    const PictureRequest& as = core_->ShownAs();
    if (pic.width <= 0 || pic.height <= 0 || as.Empty() ||
        pic.pixels.size() < static_cast<size_t>(pic.width) * static_cast<size_t>(pic.height) * 4) {
        p.fillRect(rect(), Qt::black);
        return;
    }
    // Over the host's picture, which stays as it is until this widget takes
    // the next one: no copy.
    const QImage image(pic.pixels.data(), pic.width, pic.height, pic.width * 4,
                       QImage::Format_ARGB32_Premultiplied);
    // Where it shows: its rectangle on the parent's surface, in this widget.
    const double ratio = devicePixelRatioF();
    const QRectF target(as.shown.left / ratio - x(), as.shown.top / ratio - y(),
                        as.shown.width / ratio, as.shown.height / ratio);
    if (!QRectF(rect()).contains(target)) p.fillRect(rect(), Qt::black);
    if (ratio == 1 && pic.width == as.shown.width && pic.height == as.shown.height) {
        // At its own size: only the parts asked for, copied (the picture is
        // opaque) rather than blended.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        const QPoint at = target.topLeft().toPoint();
        for (const QRect& r : event->region()) {
            const QRect part = r.intersected(QRect(at, image.size()));
            if (!part.isEmpty()) p.drawImage(part.topLeft(), image, part.translated(-at));
        }
    } else {
        p.drawImage(target, image);
    }
    p.end();
    core_->Drawn();
}

void MovieWidget::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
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

void QtMovieHost::SetSource(std::shared_ptr<FrameSource> source) {
    widget_->SetSound(source ? source->Audio() : nullptr);
    widget_->Core().SetSource(std::move(source));
}

void QtMovieHost::Post(std::function<void()> command, bool changesPicture) {
    widget_->Core().Post(std::move(command), changesPicture);
}

void QtMovieHost::Call(std::function<void()> query, std::function<void()> whileWaiting) {
    widget_->Core().Call(std::move(query), whileWaiting);
}

}  // namespace zel::qt
