// The desktop's own boxes, URL handler and file dialog, as the running program uses them.
#pragma once

#include "platform/ui/Ui.h"

namespace ui {

class QtUiHandler : public Handler {
public:
    Answer messageBox(const MessageBoxRequest& request) override;
    void openUrl(const QString& target, ShowCommand show) override;
    std::optional<SavedFile> saveFileName(const SaveFileRequest& request) override;
    [[noreturn]] void terminate() override;
};

}  // namespace ui
