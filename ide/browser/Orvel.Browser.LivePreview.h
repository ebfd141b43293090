// The live preview's browser: a web view kept off the visible area, so
// that it renders like any shown page, grabbed after each load until its
// picture settles.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWebEngineView>

#include <memory>

#include "Orvel.Designer.PreviewRenderer.h"



namespace orvel {

class TLivePreviewBrowser final : public QObject, public ILivePreviewRenderer {
    Q_OBJECT
public:
    TLivePreviewBrowser();
    ~TLivePreviewBrowser() override;

    void Load(const std::string& fileName, QSize size) override;
    QWebEngineView* View() const { return view_; }

private:
    void grabFrame();
    // Shown at that size, away from every screen.
    void place(QSize size);

    QPointer<QWebEngineView> view_;
    QTimer grabTimer_;
    QImage last_;
    int grabsLeft_ = 0;
    int steady_ = 0;
    bool loaded_ = false;
};

// The factory the form pages use (SetLivePreviewRendererFactory).
std::unique_ptr<ILivePreviewRenderer> CreateLivePreviewBrowser();

} // namespace orvel
