// Benchmark support: the program's boxes answered OK at once, since a benchmark has nobody to click
// them.
#pragma once

#include "platform/ui/Ui.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

class UnattendedUi : public ui::Handler {
public:
    ui::Answer messageBox(const ui::MessageBoxRequest& request) override
    {
        std::fprintf(stderr, "box: %s\n", qPrintable(request.text));
        return ui::Answer::Ok;
    }
    void openUrl(const QString&, ui::ShowCommand) override {}
    std::optional<ui::SavedFile> saveFileName(const ui::SaveFileRequest&) override
    {
        return std::nullopt;
    }
    [[noreturn]] void terminate() override { std::exit(1); }
};
