// The program entry: the application, the five windows made once in order, the message loop, the end.
#include "app/Unit1.h"
#include "dialogs/Unit2.h"
#include "dialogs/Unit3.h"
#include "dialogs/Unit4.h"
#include "dialogs/Unit5.h"
#include "platform/ui/Application.h"
#include "platform/ui/Ui.h"

int main(int argc, char** argv)
{
    ui::Application app(argc, argv);
    auto* Form1 = new TForm1;
    auto* Form2 = new TForm2;
    auto* About_Form = new TAbout_Form;
    auto* Form4 = new TForm4;
    auto* Form5 = new TForm5;
    Form1->AttachDialogs(Form2, About_Form, Form4, Form5);
    Form2->AttachServices(Form5);
    Form4->Setfilename = [Form1] { Form1->Setfilename(); };
    // The same end after the message loop and after a fatal network error: windows in reverse
    // order; the setup dialog saves the settings as it goes.
    ui::SetShutdown([=] {
        delete Form5;
        delete Form4;
        delete About_Form;
        delete Form2;
        delete Form1;
    });
    Form1->show();
    const int status = QApplication::exec();
    ui::RunShutdown();
    return status;
}
