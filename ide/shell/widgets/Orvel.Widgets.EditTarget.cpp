/*
 * Adapts the focused Qt control to the edit commands. TFocusedEditTarget::Current looks up the
 * focus widget, asks the registered resolvers in order, then falls back to KnownTarget, which
 * wraps the Qt edit classes. CanExecute tells whether a command applies at this moment and Execute
 * passes it to the control without asking again, so callers check first. The adapters hold plain
 * pointers to controls they do not own, so a target must not outlive its control.
 */
#include "Orvel.Widgets.EditTarget.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace orvel {

namespace {

bool ClipboardHasText() {
    const QMimeData* data = QApplication::clipboard()->mimeData();
    return data && data->hasText();
}

class TLineEditTarget final : public IEditTarget {
public:
    explicit TLineEditTarget(QLineEdit* edit) : edit_(edit) {}
    bool CanExecute(TEditCommand command) override {
        bool writable = !edit_->isReadOnly();
        // A password never leaves its box.
        bool plain = edit_->echoMode() == QLineEdit::Normal;
        switch (command) {
        case TEditCommand::Undo: return writable && edit_->isUndoAvailable();
        case TEditCommand::Cut: return writable && plain && edit_->hasSelectedText();
        case TEditCommand::Copy: return plain && edit_->hasSelectedText();
        case TEditCommand::Paste: return writable && ClipboardHasText();
        // Delete puts nothing on the clipboard, so it is allowed in a password box where Cut is
        // not.
        case TEditCommand::Delete: return writable && edit_->hasSelectedText();
        case TEditCommand::SelectAll: return !edit_->text().isEmpty();
        }
        return false;
    }
    void Execute(TEditCommand command) override {
        switch (command) {
        case TEditCommand::Undo: edit_->undo(); break;
        case TEditCommand::Cut: edit_->cut(); break;
        case TEditCommand::Copy: edit_->copy(); break;
        case TEditCommand::Paste: edit_->paste(); break;
        // With a selection del() removes it; without one it would remove the character right of
        // the cursor, which CanExecute rules out.
        case TEditCommand::Delete: edit_->del(); break;
        case TEditCommand::SelectAll: edit_->selectAll(); break;
        }
    }

private:
    QLineEdit* edit_;
};

// QTextEdit and QPlainTextEdit share these members without a common base.
template <class Edit> class TTextEditTarget final : public IEditTarget {
public:
    explicit TTextEditTarget(Edit* edit) : edit_(edit) {}
    bool CanExecute(TEditCommand command) override {
        bool writable = !edit_->isReadOnly();
        bool selection = edit_->textCursor().hasSelection();
        switch (command) {
        case TEditCommand::Undo: return writable && edit_->document()->isUndoAvailable();
        case TEditCommand::Cut: return writable && selection;
        case TEditCommand::Copy: return selection;
        // The control decides which clipboard formats it takes, where a line edit needs text.
        case TEditCommand::Paste: return writable && edit_->canPaste();
        case TEditCommand::Delete: return writable && selection;
        case TEditCommand::SelectAll: return !edit_->document()->isEmpty();
        }
        return false;
    }
    void Execute(TEditCommand command) override {
        switch (command) {
        case TEditCommand::Undo: edit_->undo(); break;
        case TEditCommand::Cut: edit_->cut(); break;
        case TEditCommand::Copy: edit_->copy(); break;
        case TEditCommand::Paste: edit_->paste(); break;
        case TEditCommand::Delete: {
            // textCursor() returns a copy, so the changed cursor is set back for the control to
            // continue from it.
            QTextCursor cursor = edit_->textCursor();
            cursor.removeSelectedText();
            edit_->setTextCursor(cursor);
            break;
        }
        case TEditCommand::SelectAll: edit_->selectAll(); break;
        }
    }

private:
    Edit* edit_;
};

std::unique_ptr<IEditTarget> KnownTarget(QWidget* focus) {
    // An editable combo box holds the focus on behalf of its inner line edit, so the box is
    // unwrapped here. One without a line edit matches none of the casts and ends as null.
    if (auto* combo = qobject_cast<QComboBox*>(focus); combo && combo->lineEdit())
        return std::make_unique<TLineEditTarget>(combo->lineEdit());
    if (auto* edit = qobject_cast<QLineEdit*>(focus)) return std::make_unique<TLineEditTarget>(edit);
    if (auto* edit = qobject_cast<QTextEdit*>(focus)) return std::make_unique<TTextEditTarget<QTextEdit>>(edit);
    if (auto* edit = qobject_cast<QPlainTextEdit*>(focus))
        return std::make_unique<TTextEditTarget<QPlainTextEdit>>(edit);
    return nullptr;
}

} // namespace

IEditTarget* TFocusedEditTarget::Current() {
    // Drops the previous target first, so the early return below leaves no adapter of an old
    // control behind.
    current_.reset();
    QWidget* focus = QApplication::focusWidget();
    // Another window's control (a dialog's) is not this window's to edit.
    if (!focus || !window_ || focus->window() != window_) return nullptr;
    // The first resolver to return a target wins, even for a control that KnownTarget would also
    // accept.
    for (const TResolver& resolve : resolvers_)
        if ((current_ = resolve(focus))) return current_.get();
    current_ = KnownTarget(focus);
    return current_.get();
}

} // namespace orvel
