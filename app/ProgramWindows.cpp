// The program's five windows: made once in order, wired together, destroyed in reverse order.
#include "app/ProgramWindows.h"

#include "app/MainWindow.h"
#include "dialogs/SetupDialog.h"
#include "dialogs/AboutBox.h"
#include "dialogs/OptionsDialog.h"
#include "dialogs/ServicesDialog.h"

ProgramWindows::ProgramWindows()
    : Form1(new TForm1), Form2(new TForm2), About_Form(new TAbout_Form), Form4(new TForm4), Form5(new TForm5)
{
    Form1->AttachDialogs(Form2, About_Form, Form4, Form5);
    Form2->AttachServices(Form5);
    Form4->Setfilename = [this] { Form1->Setfilename(); };
}

ProgramWindows::~ProgramWindows()
{
    delete Form5;
    delete Form4;
    delete About_Form;
    delete Form2;
    delete Form1;
}
