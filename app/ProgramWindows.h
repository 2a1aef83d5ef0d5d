// The program's five windows: made once in order, wired together, destroyed in reverse order.
#pragma once

class TAbout_Form;
class TForm1;
class TForm2;
class TForm4;
class TForm5;

class ProgramWindows {
public:
    // The main window first (its creation loads the settings), then the setup dialog, the about
    // box, the options dialog and the services dialog. None is shown.
    ProgramWindows();
    // Services, options, about, setup (which saves the settings), main window.
    ~ProgramWindows();
    ProgramWindows(const ProgramWindows&) = delete;
    ProgramWindows& operator=(const ProgramWindows&) = delete;

    TForm1* Form1 = nullptr;
    TForm2* Form2 = nullptr;
    TAbout_Form* About_Form = nullptr;
    TForm4* Form4 = nullptr;
    TForm5* Form5 = nullptr;
};
