// A file-save dialog component: its settings, and the name last confirmed in it.
#include "platform/ui/SaveDialog.h"

#include "platform/ui/Ui.h"

namespace ui {

bool TSaveDialog::Execute()
{
    const auto chosen = GetSaveFileName({Title, Filters, DefaultExt, InitialDir, FileName});
    if (!chosen)
        return false;
    FileName = chosen->name;
    FilterIndex = chosen->filter;
    return true;
}

}  // namespace ui
