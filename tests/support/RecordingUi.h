// A ui handler for tests: records every box, shell request and file dialog, and answers them.
#pragma once

#include "platform/ui/Ui.h"

#include <QList>

#include <deque>
#include <functional>
#include <stdexcept>

// Thrown by terminate(): the program would have ended here.
struct ProgramTerminated : std::runtime_error {
    ProgramTerminated() : std::runtime_error("program terminated") {}
};

class RecordingUi : public ui::Handler {
public:
    RecordingUi() { ui::setHandler(this); }
    ~RecordingUi() override { ui::setHandler(nullptr); }

    ui::Answer messageBox(const ui::MessageBoxRequest& request) override;
    void openUrl(const QString& target, ui::ShowCommand show) override;
    std::optional<ui::SavedFile> saveFileName(const ui::SaveFileRequest& request) override;
    [[noreturn]] void terminate() override;

    // Answers, taken in order; when none are queued a box answers Ok and a file dialog cancels.
    std::deque<ui::Answer> boxAnswers;
    std::deque<std::optional<QString>> fileAnswers;
    int chosenFilter = 0;  // the filter every answered file dialog reports as chosen
    // Runs while a box is "open" (after it is recorded), as a nested loop would let it.
    std::function<void(const ui::MessageBoxRequest&)> duringBox;
    std::function<void(const ui::SaveFileRequest&)> duringFileDialog;

    QList<ui::MessageBoxRequest> boxes;
    QList<ui::SaveFileRequest> fileDialogs;
    QList<std::pair<QString, ui::ShowCommand>> opened;
    int terminations = 0;
};
