// The editor control's search and replace: one operation over a
// QsciScintilla document with the option set the search dialogs hand in.
// Texts may hold line breaks, tabs and NUL characters; matching is literal.
#pragma once

#include <Qsci/qsciscintilla.h>

#include <cstdint>
#include <functional>

namespace orvel {

enum TSynSearchOption : uint16_t {
    ssoMatchCase = 1 << 0,
    ssoWholeWord = 1 << 1,
    ssoBackwards = 1 << 2,
    ssoEntireScope = 1 << 3,
    ssoSelectedOnly = 1 << 4,
    ssoReplace = 1 << 5,
    ssoReplaceAll = 1 << 6,
    ssoPrompt = 1 << 7,
};
using TSynSearchOptions = uint16_t;

enum class TSynReplaceAction { raReplace, raSkip, raCancel, raReplaceAll };

// Asked before each replacement when ssoPrompt is set; the occurrence is
// selected meanwhile. Unset: every occurrence is replaced.
using TSynReplaceConfirm = std::function<TSynReplaceAction(QsciScintilla* editor)>;

// Searches from the caret (or the scope's start, or its end going backwards),
// within the selection with ssoSelectedOnly. Without ssoReplace the first
// occurrence is selected, the caret at its end (at its start going
// backwards). With ssoReplace the first occurrence is replaced, with
// ssoReplaceAll every one (one undo step).
// Answers the number of occurrences found or replaced.
int EditorSearchReplace(QsciScintilla* editor, const QString& search, const QString& replace,
                        TSynSearchOptions options, const TSynReplaceConfirm& confirm = {});

} // namespace orvel
