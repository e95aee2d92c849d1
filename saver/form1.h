// The saver window: the black full-screen window, its movie player, the
// 150 ms tick that chooses, loads and watches the movies, and the pointer
// rules that end the saver.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "saver/movie_player.h"
#include "saver/player_control.h"

namespace zel {

class Form1 : public WindowEvents {
  public:
    explicit Form1(std::unique_ptr<MoviePlayer> player);
    ~Form1() override;
    Form1(const Form1&) = delete;
    Form1& operator=(const Form1&) = delete;

    // Creates the hidden window with its controls, then runs Form_Load, which
    // shows it.
    void Show();

    // Events.
    void Form_Load();
    void Form_Resize() override;
    void Form_MouseMove(int button, int shift, float X, float Y) override;
    void Form_Unload() override;
    void Timer1_Timer();
    // The tick's pointer poll: ends the saver when the pointer is 500 pixels
    // or more from the corner either way.
    void PollPointer();

    // Sizes and centres the player by the two fractions.
    void LayoutMovie();

    // Members.
    std::string RandomText;
    int32_t PlayIndex = 0;
    int32_t LastFrame = 0;
    std::array<int32_t, 2> HeightNumbers{};  // (0) numerator, (1) denominator
    std::array<int32_t, 2> WidthNumbers{};   // (0) numerator, (1) denominator
    bool Ready = false;
    bool HasMovies = false;
    PointApi CursorPoint;

    // The window and its controls (null before Show).
    Window* Me() const { return window_.get(); }
    Timer* Timer1 = nullptr;
    MoviePlayerControl ShockwaveFlash1;

    // The window as designed: borderless, black, maximised, hidden, not in
    // the taskbar.
    static FormDesign Design();

  private:
    Window& Self() const;

    std::unique_ptr<Window> window_;
    bool inTick_ = false;
    bool inHostWindow_ = false;  // XScreenSaver's hack mode
};

// A fraction that the layout can use: a positive denominator and a numerator
// of 0 or more. Any other (a denominator of 0, one that did not convert, a
// negative element) is laid out at the default 2/3.
struct LayoutFraction {
    double numerator;
    double denominator;
};
LayoutFraction UsableFraction(const std::array<int32_t, 2>& numbers);

// Creates the program's one Form1 over `player`, runs its load sequence and
// shows it; returns at once.
void ShowForm1(std::unique_ptr<MoviePlayer> player);
// As above, with the engine's player.
void ShowForm1();
// The Form1 of this run, or null before ShowForm1.
Form1* TheForm1();
// Destroys it without unloading: for tests that start the program more than
// once in one process, before their platform goes away.
void DestroyForm1();

}  // namespace zel
