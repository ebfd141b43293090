// The component palette of the main window's tool bar panel: one tab per
// category of the installed packages, each a tool bar with "Select" and one
// button per component showing its glyph. The caption of the pressed button
// is the palette's selection.
#pragma once

#include <QButtonGroup>
#include <QPixmap>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "Orvel.Frame.ComponentPalette.h"
#include "Orvel.IDE.ToolServices.h"

namespace orvel {

class TOrvelPackages;

class TFrameComponentPalette : public QWidget, public IComponentPaletteService {
    Q_OBJECT
public:
    explicit TFrameComponentPalette(QWidget* parent);

    QTabWidget* PageControlPalette = nullptr;
    // The pictures of the buttons, 32 x 32; the first is the Select button's.
    std::vector<QPixmap> ImageList;

    // IComponentPaletteService
    std::string GetSelection() override { return selection_; }
    void ResetSelection() override;
    // From GlobalPackages() and the packages' glyphs folder.
    void RebuildPalette() override;
    bool SelectComponentClass(const std::string& className) override;
    void SetOnSelectionChange(std::function<void(const std::string&)> handler) override {
        onSelectionChange_ = std::move(handler);
    }

    // From the given packages and glyphs folder (tests).
    void RebuildFrom(const TOrvelPackages& packages, const std::string& glyphsFolder);
    // The tab captions in order.
    std::vector<std::string> Categories() const;
    // The tool bar of a page ("Toolbar" + the category), or none.
    QToolBar* PageToolBar(int page) const;
    // The page's buttons, "Select" first.
    std::vector<QToolButton*> PageButtons(int page) const;
    QToolButton* FindButton(const std::string& caption) const;

private:
    QToolBar* addPage(const std::string& category);
    QToolButton* addButton(QToolBar* bar, const QString& caption, const QPixmap* picture);
    void setSelection(const std::string& selection);

    std::string selection_ = cPaletteSelect;
    std::function<void(const std::string&)> onSelectionChange_;
};

// A glyph file as the palette shows it, 32 x 32: a PNG keeps its alpha
// channel; a bitmap is transparent where it has its top-left pixel's colour.
// Null when the file does not load.
QPixmap LoadPaletteGlyph(const std::string& fileName, const std::string& mediaType);

} // namespace orvel
