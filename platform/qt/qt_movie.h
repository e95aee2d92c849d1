// The movie player's container on Qt: a child of the form's surface that
// shows a FrameSource at the source's own frame rate and renders only when
// the picture or the size changed.
#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QRectF>
#include <QTimer>
#include <QWidget>

#include <memory>

#include "platform/platform.h"

namespace zel::qt {

class MovieWidget : public QWidget {
  public:
    explicit MovieWidget(QWidget* parent);
    ~MovieWidget() override;

    void SetSource(FrameSource* source);
    // The picture changed outside the clock: render it anew, and count the
    // movie's time from now.
    void Invalidate();
    // The container's whole area in the parent's pixels. It may reach far
    // beyond the parent (a fraction above 1); the widget covers only the part
    // inside it.
    void SetArea(const QRectF& area);
    QRectF Area() const { return area_; }

    // What the last render made, for tests and measurements.
    int Renders() const { return renders_; }
    QSize RenderSize() const { return image_.size(); }
    // Time passes without waiting for the clock's timer (tests).
    void AdvanceNow(double milliseconds);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

  private:
    void Schedule();
    void Tick();
    QSize WantedRenderSize() const;

    FrameSource* source_ = nullptr;
    std::unique_ptr<AudioOutput> audio_;  // made for the first source with sound
    QTimer clock_;
    QElapsedTimer elapsed_;
    QRectF area_;
    QImage image_;
    bool dirty_ = true;
    int renders_ = 0;
};

// The container as a control of a form, placed in twips.
class QtMovieHost : public MovieHost {
  public:
    explicit QtMovieHost(QWidget* parent);
    ~QtMovieHost() override;

    void SetEnabled(bool enabled) override;
    bool Enabled() const override;
    void SetVisible(bool visible) override;
    bool Visible() const override;
    // Width and Height read back whole pixels in twips, as the container
    // took them.
    void Move(double left, double top, double width, double height) override;
    double Left() const override;
    double Top() const override;
    double Width() const override;
    double Height() const override;
    void SetToolTipText(const std::string& text) override;
    void SetFocus() override;
    void SetSource(FrameSource* source) override;
    void Invalidate() override;

    MovieWidget* widget() const { return widget_; }

  private:
    double PixelsToTwipsX(double pixels) const;
    double PixelsToTwipsY(double pixels) const;

    MovieWidget* widget_;
    QRectF pixels_;  // the area in whole pixels of the parent
};

}  // namespace zel::qt
