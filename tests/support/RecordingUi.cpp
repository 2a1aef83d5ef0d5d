// A ui handler for tests: records every box, shell request and file dialog, and answers them.
#include "tests/support/RecordingUi.h"

ui::Answer RecordingUi::messageBox(const ui::MessageBoxRequest& request)
{
    boxes.append(request);
    if (duringBox)
        duringBox(request);
    if (boxAnswers.empty())
        return ui::Answer::Ok;
    const ui::Answer answer = boxAnswers.front();
    boxAnswers.pop_front();
    return answer;
}

void RecordingUi::openUrl(const QString& target, ui::ShowCommand show)
{
    opened.append({target, show});
}

std::optional<ui::SavedFile> RecordingUi::saveFileName(const ui::SaveFileRequest& request)
{
    fileDialogs.append(request);
    if (duringFileDialog)
        duringFileDialog(request);
    std::optional<ui::SavedFile> answer;
    if (!fileAnswers.empty()) {
        if (fileAnswers.front())
            answer = ui::SavedFile{*fileAnswers.front(), chosenFilter};
        fileAnswers.pop_front();
    }
    return answer;
}

void RecordingUi::terminate()
{
    ++terminations;
    throw ProgramTerminated();
}
