// The welcome page: the first page of the main window, a scrolling page of
// links that start or open a project, open reference pages with the
// system's handler, and list the recent projects.
#pragma once

#include <QLabel>
#include <QScrollArea>

#include <functional>
#include <string>
#include <vector>

#include "Orvel.Frame.Custom.h"

namespace orvel {

// The recent projects the page lists: the first name always (whether its
// file exists or not), then existing ones while fewer than `count` are shown.
std::vector<std::string> RecentProjectLinks(const std::vector<std::string>& history, int count,
                                            const std::function<bool(const std::string&)>& exists);

class TfrmBrowser : public QScrollArea, public TFrameCustom {
    ZOD_CLASS(TfrmBrowser, TFrameCustom)
    Q_OBJECT
public:
    explicit TfrmBrowser(QWidget* parent = nullptr);

    // The window never loads or saves the welcome page.
    void LoadPage() override;
    void SavePage() override;
    void SetPageVisible(bool visible) override { setVisible(visible); }
    bool IsPageVisible() const override { return !isHidden(); }

    std::function<void()> OnNewProject, OnOpenProject;
    std::function<void(const std::string& fileName)> OnOpenRecent;
    // The history and "RecentFilesCount", asked on each refresh.
    std::function<std::vector<std::string>()> History;
    int RecentFilesCount = 5;

    void RefreshRecentProjects();
    const std::vector<QLabel*>& RecentLinks() const noexcept { return recent_; }
    QWidget* RecentPanel() const noexcept { return recentPanel_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* AddLink(QWidget* parent, const QString& caption, std::function<void()> click);
    void UpdateRecentVisibility();

    QWidget* page_ = nullptr;
    QWidget* recentPanel_ = nullptr;
    std::vector<QLabel*> recent_;
    std::vector<std::function<void()>> clicks_;
    bool destroying_ = false;
};

} // namespace orvel
