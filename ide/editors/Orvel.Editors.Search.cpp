/*
 * Runs a find or a replace over the document or the selection, using Scintilla's search target. A
 * plain find selects the first hit and returns 1; a replace returns how many hits it replaced, and
 * 0 means nothing was found or changed. The loop moves from past each handled hit, in the search
 * direction, until FindIn fails or a branch leaves it.
 */
#include "Orvel.Editors.Search.h"

namespace orvel {

namespace {

using Sci = QsciScintilla;

struct TTarget {
    long start;
    long end;
};

// Searches [from, to) forward, or backwards from `from` down to `to`.
bool FindIn(QsciScintilla* editor, const QByteArray& bytes, long from, long to, TTarget& found) {
    // Scintilla searches backwards when the target's start lies after its end, so the order of
    // from and to sets the direction.
    editor->SendScintilla(Sci::SCI_SETTARGETSTART, from);
    editor->SendScintilla(Sci::SCI_SETTARGETEND, to);
    long pos = editor->SendScintilla(Sci::SCI_SEARCHINTARGET, static_cast<unsigned long>(bytes.size()),
                                     bytes.constData());
    if (pos < 0) return false;
    // A successful search moves the target onto the hit, so its end is read back from there.
    found = {pos, editor->SendScintilla(Sci::SCI_GETTARGETEND)};
    return true;
}

void Select(QsciScintilla* editor, long anchor, long caret) {
    editor->SendScintilla(Sci::SCI_SETSEL, anchor, caret);
}

} // namespace

int EditorSearchReplace(QsciScintilla* editor, const QString& search, const QString& replace,
                        TSynSearchOptions options, const TSynReplaceConfirm& confirm) {
    if (!editor || search.isEmpty()) return 0;
    const QByteArray bytes = search.toUtf8();
    const QByteArray replacement = replace.toUtf8();
    const bool backwards = options & ssoBackwards;
    const bool replacing = options & (ssoReplace | ssoReplaceAll);
    const bool all = options & ssoReplaceAll;

    long selStart = editor->SendScintilla(Sci::SCI_GETSELECTIONSTART);
    long selEnd = editor->SendScintilla(Sci::SCI_GETSELECTIONEND);
    long scopeStart = 0;
    long scopeEnd = editor->SendScintilla(Sci::SCI_GETLENGTH);
    if ((options & ssoSelectedOnly) && selStart != selEnd) {
        scopeStart = selStart;
        scopeEnd = selEnd;
    }
    long caret = editor->SendScintilla(Sci::SCI_GETCURRENTPOS);
    long from = backwards ? scopeEnd : scopeStart;
    // A caret outside the scope is pulled to its nearest edge: with scope 10 to 20, caret 25
    // starts at 20.
    if (!(options & ssoEntireScope)) from = std::clamp(caret, scopeStart, scopeEnd);

    int flags = 0;
    if (options & ssoMatchCase) flags |= Sci::SCFIND_MATCHCASE;
    if (options & ssoWholeWord) flags |= Sci::SCFIND_WHOLEWORD;
    editor->SendScintilla(Sci::SCI_SETSEARCHFLAGS, flags);

    int count = 0;
    bool ask = (options & ssoPrompt) && confirm;
    bool undoGroup = false;
    TTarget found{};
    while (FindIn(editor, bytes, from, backwards ? scopeStart : scopeEnd, found)) {
        if (!replacing) {
            // Going backwards the caret stays in front, so the next step finds the one before.
            if (backwards) Select(editor, found.end, found.start);
            else Select(editor, found.start, found.end);
            return 1;
        }
        TSynReplaceAction action = TSynReplaceAction::raReplace;
        if (ask) {
            Select(editor, found.start, found.end);
            action = confirm(editor);
            if (action == TSynReplaceAction::raCancel) break;
            if (action == TSynReplaceAction::raReplaceAll) ask = false;
        }
        if (action == TSynReplaceAction::raSkip) {
            from = backwards ? found.start : found.end;
            if (found.end == found.start) break;
            continue;
        }
        // The group opens at the first real replacement, so a run that changes nothing adds no
        // undo step.
        if (all && !undoGroup) {
            editor->beginUndoAction();
            undoGroup = true;
        }
        editor->SendScintilla(Sci::SCI_SETTARGETSTART, found.start);
        editor->SendScintilla(Sci::SCI_SETTARGETEND, found.end);
        editor->SendScintilla(Sci::SCI_REPLACETARGET, static_cast<unsigned long>(replacement.size()),
                              replacement.constData());
        long newEnd = found.start + replacement.size();
        // The scope grows or shrinks with the text: replacing 3 bytes by 5 moves its end by 2,
        // keeping the same text inside.
        scopeEnd += newEnd - found.end;
        ++count;
        Select(editor, newEnd, newEnd);
        if (!all) break;
        // Continuing beyond the inserted text keeps it from being searched again; replacing "a" by
        // "aa" would otherwise never end.
        from = backwards ? found.start : newEnd;
    }
    // Reached after a cancel too, so an opened group is closed on that path as well.
    if (undoGroup) editor->endUndoAction();
    return count;
}

} // namespace orvel
