// Adds a snippet to the shared library on OK.
#pragma once

#include "Orvel.Dialog.SnippetCustom.h"

namespace orvel {

class TSnippetLib;

class TfrmAddSnippet : public TfrmCustomSnippet {
    Q_OBJECT
public:
    TfrmAddSnippet(QWidget* owner, TSnippetLib* library);

protected:
    void ActionOKExecute() override;

private:
    TSnippetLib* library_;
};

} // namespace orvel
