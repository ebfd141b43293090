/*
 * Records keystrokes through a QsciMacro and keeps them as text in macro_, so a macro survives a
 * change of editor. Record, Stop and Play move state_ between its values, and the Can functions
 * guard Record and Play.
 */
#include "Orvel.Editors.MacroRecorder.h"

namespace orvel {

void TEditorMacroRecorder::SetEditor(QsciScintilla* editor) {
    if (editor == editor_) return;
    if (state_ == TState::Recording) Stop();
    editor_ = editor;
}

void TEditorMacroRecorder::Record() {
    if (!CanRecord()) return;
    macro_.clear();
    recording_ = new QsciMacro(editor_);
    recording_->startRecording();
    state_ = TState::Recording;
}

void TEditorMacroRecorder::Stop() {
    if (recording_) {
        recording_->endRecording();
        macro_ = recording_->save();
        // Deleting also nulls the QPointer, so another Stop just resets the state.
        delete recording_.data();
    }
    state_ = TState::Stopped;
}

void TEditorMacroRecorder::Play() {
    if (!CanPlay()) return;
    state_ = TState::Playing;
    QsciMacro player(macro_, editor_);
    // One undo step, as typing it would be several.
    editor_->beginUndoAction();
    player.play();
    editor_->endUndoAction();
    state_ = TState::Stopped;
}

} // namespace orvel
