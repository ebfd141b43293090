// The keyboard macro recorder the window's macro commands drive: it records
// what is typed into one editor and plays it back into whichever editor is
// active, on QScintilla's own macro support.
#pragma once

#include <QPointer>
#include <QString>

#include <Qsci/qscimacro.h>
#include <Qsci/qsciscintilla.h>

namespace orvel {

class TEditorMacroRecorder {
public:
    TEditorMacroRecorder() = default;
    ~TEditorMacroRecorder() { delete recording_.data(); }
    TEditorMacroRecorder(const TEditorMacroRecorder&) = delete;
    TEditorMacroRecorder& operator=(const TEditorMacroRecorder&) = delete;

    enum class TState { Stopped, Recording, Playing };

    // The editor the commands act on; null detaches. A recording in
    // another editor ends first.
    void SetEditor(QsciScintilla* editor);
    QsciScintilla* Editor() const { return editor_; }
    TState State() const { return state_; }
    bool HasMacro() const { return !macro_.isEmpty(); }
    // The recorded steps as QScintilla writes them.
    const QString& Macro() const { return macro_; }

    bool CanRecord() const { return editor_ && state_ == TState::Stopped; }
    bool CanPlay() const { return editor_ && HasMacro() && state_ == TState::Stopped; }
    bool CanStop() const { return editor_ && state_ != TState::Stopped; }

    // Starts a new recording, replacing the last macro.
    void Record();
    void Stop();
    void Play();

private:
    QPointer<QsciScintilla> editor_;
    // A child of the editor it records: it goes with that editor.
    QPointer<QsciMacro> recording_;
    QString macro_;
    TState state_ = TState::Stopped;
};

} // namespace orvel
