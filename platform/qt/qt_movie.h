// The movie player's container on Qt: a child of the form's surface that
// shows the pictures of the shared movie host (platform/movie_host.h). The
// movie runs on the host's thread; this widget only hands it the area and
// paints what it finished.
#pragma once

#include <QImage>
#include <QRectF>
#include <QWidget>

#include <memory>

#include "platform/movie_host.h"
#include "platform/platform.h"

namespace zel::qt {

class MovieWidget : public QWidget, public MovieDisplay {
  public:
    // `clock` drives the movie (the steady clock when null).
    explicit MovieWidget(QWidget* parent, std::unique_ptr<MovieClock> clock = nullptr);
    ~MovieWidget() override;

    MovieHostCore& Core() { return *core_; }
    // The sound of the source shown, played while it shows (nullptr: none).
    void SetSound(AudioSource* sound);
    // The container's whole area in the parent's pixels. It may reach far
    // beyond the parent (a fraction above 1); the widget covers only the part
    // inside it.
    void SetArea(const QRectF& area);
    QRectF Area() const { return area_; }

    // What the host rendered, for tests and measurements.
    uint64_t Renders() const { return core_->Renders(); }
    QSize RenderSize() const;

    // MovieDisplay
    void Wake() override;
    void HandleEventsUntil(const std::function<bool()>& done) override;
    // Pictures in the backing store's own byte order: painted without conversion.
    bool WantsBgra() const override { return true; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void UpdateView();
    void PictureReady();

    QRectF area_;
    std::unique_ptr<MovieHostCore> core_;
    std::unique_ptr<AudioOutput> audio_;  // made for the first source with sound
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
    void SetSource(std::shared_ptr<FrameSource> source) override;
    void Post(std::function<void()> command, bool changesPicture) override;
    void Call(std::function<void()> query, std::function<void()> whileWaiting) override;

    MovieWidget* widget() const { return widget_; }

  private:
    double PixelsToTwipsX(double pixels) const;
    double PixelsToTwipsY(double pixels) const;

    MovieWidget* widget_;
    QRectF pixels_;  // the area in whole pixels of the parent
};

}  // namespace zel::qt
