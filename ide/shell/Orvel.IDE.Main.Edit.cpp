#include "Orvel.IDE.Main.h"

namespace orvel {

void TfrmMain::CreateEditActions() {
    const std::pair<const char*, TEditCommand> commands[] = {
        {"ActionEditUndo", TEditCommand::Undo},   {"ActionEditCut", TEditCommand::Cut},
        {"ActionEditCopy", TEditCommand::Copy},   {"ActionEditPaste", TEditCommand::Paste},
        {"ActionEditDelete", TEditCommand::Delete}, {"ActionEditSelectAll", TEditCommand::SelectAll}};
    // A command the focused control cannot do is disabled, so its key goes
    // on to the control or the next command that has it: one key, one handler.
    for (auto [name, command] : commands) {
        HandleAction(
            name,
            [this, command = command] {
                if (IEditTarget* target = view_.FocusedEditTarget(); target && target->CanExecute(command))
                    target->Execute(command);
            },
            [this, command = command] {
                IEditTarget* target = view_.FocusedEditTarget();
                return target && target->CanExecute(command);
            });
    }
}

} // namespace orvel
