// The main window's session control: Connect, Listen, Cancel, the socket events and the error policy.
#include "app/MainWindow.h"

#include "net/SocketComponent.h"
#include "platform/ui/Ui.h"
#include "platform/winsock/WinSock.h"
#include "settings/SessionSettings.h"

#include <QLabel>

void TForm1::SetupError()
{
    ui::MessageBox("Enter IP addres and port in setup box first!", "Information", ui::Icon::Information,
                   ui::Buttons::Ok);
}

QString TForm1::ResolveHost(const QString& name)
{
    const auto address = winsock::ResolveFirstAddress(name.toUtf8().constData());
    return address ? QString::fromLatin1(winsock::inet_ntoa(*address)) : name;
}

void TForm1::SetIdleState() { SetCommandState(true, true, false, true); }

void TForm1::SetBusyState() { SetCommandState(false, false, true, false); }

void TForm1::SetIdleStatusTexts()
{
    StatusPanel[0]->setText("Connection status: Disconnected");
    StatusPanel[1]->setText("Remote IP address: N/A");
    StatusPanel[2]->setText("Local IP address: N/A");
}

void TForm1::ToolButton1Click()
{
    if (sessionSettings.hostAddress.isEmpty() || sessionSettings.portText.isEmpty()) {
        SetupError();
        return;
    }
    SetBusyState();
    AddTranscriptLine("Resolving IP addres...", TranscriptColour::Black);
    AddTranscriptLine("Trying connect " + ResolveHost(sessionSettings.hostAddress) + " at port " + sessionSettings.portText, TranscriptColour::Black);
    Sockets1->SetPort(sessionSettings.portText);
    Sockets1->SetIPAddr(ResolveHost(sessionSettings.hostAddress));
    Sockets1->SConnect();
}

void TForm1::ToolButton2Click()
{
    if (sessionSettings.hostAddress.isEmpty() || sessionSettings.portText.isEmpty()) {
        SetupError();
        return;
    }
    AddTranscriptLine("Listening at port " + sessionSettings.portText + "...", TranscriptColour::Black);
    SetBusyState();
    Sockets1->SetPort(sessionSettings.portText);
    Sockets1->SetIPAddr(sessionSettings.hostAddress);
    const int endsBefore = sessionsEndedByError_;
    Sockets1->StartListening();
    // A listener that could not be opened has already returned the window to idle: keep its texts.
    if (sessionsEndedByError_ != endsBefore)
        return;
    StatusPanel[0]->setText("Connection status: Listening");
    StatusPanel[1]->setText("Remote IP address: N/A");
    StatusPanel[2]->setText("Local IP address: " + Sockets1->LocalHostAddress() + ":" + Sockets1->Port());
}

void TForm1::Sockets1SessionAvailable(int)
{
    if (Sockets1->AcceptSession() < 0) {
        // Not a session: back to idle (the error policy may have done so already, or kept quiet
        // for 10022 and 10038), and an idle window keeps no listener.
        Sockets1->CancelListen();
        SetIdleState();
        SetIdleStatusTexts();
        return;
    }
    const int data = Sockets1->DataSocket();
    AddTranscriptLine("Accepting connection from " + Sockets1->PeerAddress(data) + " at port " + Sockets1->Port(),
                      TranscriptColour::Black);
    Sockets1->CancelListen();
    AddTranscriptLine("", TranscriptColour::Black);
    Connected = true;
    StatusPanel[0]->setText("Connection status: Connected");
    StatusPanel[1]->setText("Remote IP address: " + Sockets1->PeerAddress(data) + ":" + Sockets1->PeerPort(data));
    StatusPanel[2]->setText("Local IP address: " + Sockets1->LocalHostAddress() + ":" + Sockets1->Port());
    SetBusyState();
}

void TForm1::Sockets1SessionConnected(int socket)
{
    AddTranscriptLine("Connected to " + Sockets1->PeerAddress(socket) + " at port " + Sockets1->PeerPort(socket),
                      TranscriptColour::Black);
    AddTranscriptLine("", TranscriptColour::Black);
    Connected = true;
    StatusPanel[0]->setText("Connection status: Connected");
    StatusPanel[1]->setText("Remote IP address: " + Sockets1->PeerAddress(socket) + ":" + Sockets1->PeerPort(socket));
    StatusPanel[2]->setText("Local IP address: " + Sockets1->LocalHostAddress() + ":" + Sockets1->LocalPort(socket));
    SetBusyState();
}

void TForm1::Sockets1SessionClosed(int)
{
    AddTranscriptLine("*** Connection terminated", TranscriptColour::Black);
    AddTranscriptLine("-", TranscriptColour::Black);
    Connected = false;
    SetIdleState();
    Sockets1->CancelListen();
    SetIdleStatusTexts();
}

void TForm1::Sockets1ErrorOccurred(int, int error, const QString& message)
{
    if (error == winsock::WSAEINVAL || error == winsock::WSAENOTSOCK)
        return;
    ++sessionsEndedByError_;
    if (error == winsock::WSAECONNRESET) {
        AddTranscriptLine("*** Connection reseted by peer", TranscriptColour::Red);
        AddTranscriptLine("-", TranscriptColour::Red);
        SetIdleState();
        Connected = false;
        Sockets1->CancelListen();
        SetIdleStatusTexts();
        return;
    }
    AddTranscriptLine("*** Error " + QString::number(error) + ": " + message, TranscriptColour::Red);
    AddTranscriptLine("-", TranscriptColour::Red);
    ui::MessageBox("Winsock error " + QString::number(error) + ":\r\n" + message, "Error", ui::Icon::Error,
                   ui::Buttons::Ok);
    SetIdleState();
    AddTranscriptLine("*** Connection Terminated", TranscriptColour::Black);
    AddTranscriptLine("-", TranscriptColour::Black);
    Connected = false;
    SetIdleStatusTexts();
}

void TForm1::ToolButton3Click()
{
    SetIdleState();
    Sockets1->CancelListen();
    Sockets1->Disconnect();
    if (Connected) {
        AddTranscriptLine("*** Connection terminated by user", TranscriptColour::Black);
    } else {
        AddTranscriptLine("*** Cancel pressed !", TranscriptColour::Black);
    }
    AddTranscriptLine("-", TranscriptColour::Black);
    Connected = false;
    SetIdleStatusTexts();
}
