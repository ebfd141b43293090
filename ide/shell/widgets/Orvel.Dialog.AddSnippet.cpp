#include "Orvel.Dialog.AddSnippet.h"

#include "Orvel.IDE.SnippetLib.h"
#include "zodSysUtils.h"

namespace orvel {

TfrmAddSnippet::TfrmAddSnippet(QWidget* owner, TSnippetLib* library)
    : TfrmCustomSnippet(owner, "TfrmAddSnippet"), library_(library) {
    setObjectName("frmAddSnippet");
    LabelHeadTitle->setText("Add a snippet to your library");
}

void TfrmAddSnippet::ActionOKExecute() {
    TfrmCustomSnippet::ActionOKExecute();
    if (!library_) return;
    TSnippetObject& snippet = library_->Add();
    snippet.Title = EditName->text().toStdString();
    snippet.Author = EditAuthor->text().toStdString();
    snippet.Made = zod::Now();
    snippet.Text = CodeText();
}

} // namespace orvel
