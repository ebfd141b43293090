// ShowMessage and InputBox: the two functions through which any script of
// the process talks to the user. They are registered in the internal unit,
// so every host offers them without a uses clause. What they show goes
// through one installable prompt: the environment installs its dialogs, tests
// install answers, and without one a message goes to the standard error and
// every question is cancelled (nothing ever waits for a user).
#pragma once

#include "zodBase.h"
#include "zodComponent.h"
#include "zodString.h"

namespace zod {

// What a file dialog shows and, when confirmed, answers (FileName and
// FilterIndex).
struct TzodFileDialogRequest {
    bool Save = false;
    UnicodeString Title, InitialDir, Filter, DefaultExt, FileName;
    int32_t FilterIndex = 1;
};

class IzodPrompt {
public:
    virtual ~IzodPrompt() = default;
    // Returns when the user has closed the message.
    virtual void ShowMessage(const UnicodeString& text) = 0;
    // True with the edited text in value when the user confirms.
    virtual bool InputQuery(const UnicodeString& caption, const UnicodeString& prompt, UnicodeString& value) = 0;
    // True when the user picked a file.
    virtual bool SelectFile(TzodFileDialogRequest& request) = 0;
};

// The prompt in use (never nil).
IzodPrompt& Prompt() noexcept;
// Installs prompt (nil: the built-in one) and answers the previous one, nil
// for the built-in. The caller keeps it alive while installed.
IzodPrompt* SetPrompt(IzodPrompt* prompt) noexcept;

// Start-up registration, called by RegisterInternalFunctions.
void RegisterGUIFunctions();

// The form's placeholder component; no behaviour of its own.
class TzodGUIFunctions : public TzodComponent {
    ZOD_CLASS(TzodGUIFunctions, TzodComponent)
};

} // namespace zod
