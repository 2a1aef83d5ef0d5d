// A file-save dialog component: its settings, and the name last confirmed in it.
#include "platform/ui/SaveDialog.h"

#include "platform/ui/Ui.h"

namespace ui {

bool SaveDialog::exec()
{
    const auto chosen = getSaveFileName({title_, filters_, defaultSuffix_, folder_, selectedFile_});
    if (!chosen)
        return false;
    selectedFile_ = chosen->name;
    selectedFilter_ = chosen->filter;
    return true;
}

}  // namespace ui
