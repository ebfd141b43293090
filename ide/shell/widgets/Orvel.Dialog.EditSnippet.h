// Shows a snippet's fields; on OK its title, author and code take them (its
// date stays).
#pragma once

#include "Orvel.Dialog.SnippetCustom.h"

namespace orvel {

class TSnippetObject;

class TfrmEditSnippet : public TfrmCustomSnippet {
    Q_OBJECT
public:
    TfrmEditSnippet(QWidget* owner, TSnippetObject& snippet);

protected:
    void ActionOKExecute() override;

private:
    TSnippetObject& snippet_;
};

} // namespace orvel
