// The settings dialog: the stored playlist with its editor, the two size
// fractions and the play order. OK writes the settings file; Cancel and the
// close box leave it alone.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/platform.h"

namespace zel {

// The members of a control array by their index, as the form's design
// numbers them: txtHeight(0), Label4(1).
template <typename T>
class ControlArray {
  public:
    T* operator()(int index) const { return members_.at(index); }
    void Set(int index, T* control) { members_[index] = control; }

  private:
    std::map<int, T*> members_;
};

class Form2 : public WindowEvents {
  public:
    Form2();
    ~Form2() override;
    Form2(const Form2&) = delete;
    Form2& operator=(const Form2&) = delete;

    // Creates the window with its controls, runs the load sequence and shows
    // the window; returns at once.
    void Show();
    Window* Form() const { return window_.get(); }

    // Events.
    void Form_Load();
    void Command3_Click();  // OK
    void Command4_Click();  // Cancel
    void Command5_Click();  // Add
    void Command6_Click();  // Delete
    void Command1_Click();  // Up
    void Command2_Click();  // Down
    void List1_Click();     // a line became selected

    // The controls, in tab order.
    Frame* Frame1 = nullptr;
    ControlArray<Label> Label1;
    Label* Label2 = nullptr;
    ControlArray<TextBox> txtHeight;
    ControlArray<TextBox> txtWidth;
    Frame* Frame2 = nullptr;
    OptionButton* Option1 = nullptr;
    OptionButton* Option2 = nullptr;
    ListBox* List1 = nullptr;
    CommandButton* Command1 = nullptr;
    CommandButton* Command2 = nullptr;
    CommandButton* Command3 = nullptr;
    CommandButton* Command4 = nullptr;
    CommandButton* Command5 = nullptr;
    Label* Label3 = nullptr;
    ControlArray<Label> Label4;
    PictureBox* Picture1 = nullptr;
    CommandButton* Command6 = nullptr;
    Line* Line1 = nullptr;
    Line* Line2 = nullptr;
    CommonDialog* CommonDialog1 = nullptr;

  private:
    void CreateControls();
    // True when the four fraction boxes hold what the saver can use; else
    // tells the user which box is wrong and puts the focus in it.
    bool FractionsAreUsable();
    // True when the file holds nothing that a save would drop, or when the
    // user, told what would go, chooses to save all the same.
    bool DroppingIsAccepted();

    std::unique_ptr<Window> window_;
};

// The texts of the dialog that the tests and the other backends share.
inline constexpr const char* kForm2Caption = "ZELの設定";
inline constexpr const char* kAddDialogTitle = "ファイルの追加";
inline constexpr const char* kMovieFilter = "Shockwave Flash (*.swf) | *.swf";

// Creates Form2, runs its load sequence and shows it; returns at once. The
// dialog lives until the process ends.
void ShowForm2();

}  // namespace zel
