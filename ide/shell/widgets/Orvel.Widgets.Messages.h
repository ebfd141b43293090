// The compiler messages panel on Qt: a two-level tree without expand
// buttons or lines; hints in italics, errors in bold. The panel's logic is
// TMessagesPanel's; this frame shows it and forwards clicks and keys.
#pragma once

#include <QTreeWidget>

#include "Orvel.Docking.ClientManager.h"
#include "Orvel.Frame.Messages.h"

namespace orvel {

class TMessagesFrame : public QTreeWidget, public TDockFrame, public TMessagesPanel {
    Q_OBJECT
public:
    TMessagesFrame();
    std::string FrameClassName() const override { return "TFrameMessages"; }

protected:
    void MessagesChanged() override;
    TNode* TopVisibleLine() override;
    void SetClipboardText(const std::string& text) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    TNode* NodeOf(QTreeWidgetItem* item) const;
    bool syncing_ = false;
};

} // namespace orvel
