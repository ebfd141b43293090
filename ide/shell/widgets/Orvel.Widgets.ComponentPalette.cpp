/*
 * Builds the palette's tabs from package data and turns button clicks into one selection string.
 * RebuildFrom drops the old pages, then has addPage make a tab holding a tool bar with its Select
 * button, and addButton append one button per component. Clicks, ResetSelection and rebuilds end
 * in setSelection, which stores the caption and tells the handler about a change. Lookups walk the
 * live widgets through PageButtons, so there is no separate button list to keep in step.
 */
#include "Orvel.Widgets.ComponentPalette.h"

#include <QBitmap>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include "Orvel.Common.GlobalFiles.h"
#include "Orvel.Common.Packages.h"

namespace orvel {

namespace {

constexpr int cGlyphSize = 32;

QString q(const std::string& s) { return QString::fromStdString(s); }

// The Select button's picture: an arrow pointer.
QPixmap selectPicture() {
    QPixmap pixmap(cGlyphSize, cGlyphSize);
    // A new QPixmap has undefined pixels, so it is cleared before the outline is drawn.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath arrow;
    arrow.moveTo(10, 4);
    arrow.lineTo(10, 26);
    arrow.lineTo(15, 21);
    arrow.lineTo(19, 29);
    arrow.lineTo(22, 27);
    arrow.lineTo(18, 20);
    arrow.lineTo(25, 20);
    arrow.closeSubpath();
    painter.setPen(QPen(Qt::black, 1.5));
    painter.setBrush(Qt::white);
    painter.drawPath(arrow);
    return pixmap;
}

} // namespace

QPixmap LoadPaletteGlyph(const std::string& fileName, const std::string& mediaType) {
    QImage image;
    if (fileName.empty() || !image.load(q(fileName))) return {};
    if (mediaType == cMediaTypePng) {
        // The alpha channel stays: the shipped glyphs are partly transparent
        // over black, which would show as black squares without it.
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    } else {
        // Forces 32-bit pixels, which the QRgb cast of the scan lines below depends on, whatever
        // depth the file had.
        image = image.convertToFormat(QImage::Format_ARGB32);
        // Copied before the loop, which clears this very pixel first. Only the low 24 bits are
        // compared: with a key of 0xFFFF00FF, a pixel of colour FF00FF becomes 0, fully
        // transparent.
        QRgb key = image.pixel(0, 0);
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                if ((line[x] & 0xFFFFFF) == (key & 0xFFFFFF)) line[x] = 0;
        }
    }
    // Scaling follows the keying, since smoothing would blend the key colour into its neighbours
    // and leave them unmatched. The aspect ratio is kept, so a 64 x 32 image becomes 32 x 16.
    if (image.width() != cGlyphSize || image.height() != cGlyphSize)
        image = image.scaled(cGlyphSize, cGlyphSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return QPixmap::fromImage(image);
}

TFrameComponentPalette::TFrameComponentPalette(QWidget* parent) : QWidget(parent) {
    setObjectName("TFrameComponentPalette");
    PageControlPalette = new QTabWidget(this);
    PageControlPalette->setObjectName("PageControlPalette");
    PageControlPalette->setDocumentMode(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(PageControlPalette);
    // RebuildFrom keeps this first entry and addPage reads it, so it must be in place before a
    // rebuild.
    ImageList.push_back(selectPicture());
}

QToolButton* TFrameComponentPalette::addButton(QToolBar* bar, const QString& caption, const QPixmap* picture) {
    auto* button = new QToolButton(bar);
    button->setText(caption);
    button->setToolTip(caption);
    button->setCheckable(true);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setIconSize(QSize(cGlyphSize, cGlyphSize));
    button->setMinimumWidth(100);
    if (picture) button->setIcon(QIcon(*picture));
    bar->addWidget(button);
    // Finds the group addPage made for this bar; without it the next line would dereference null.
    // The group is exclusive by default, so checking a button unchecks the others of its page, but
    // none on other pages.
    auto* group = bar->findChild<QButtonGroup*>();
    group->addButton(button);
    // setChecked does not emit clicked, so code can check a button without changing the selection.
    connect(button, &QToolButton::clicked, this, [this, button] { setSelection(button->text().toStdString()); });
    return button;
}

QToolBar* TFrameComponentPalette::addPage(const std::string& category) {
    std::string control = PaletteControlName(category);
    auto* scroller = new QScrollArea(PageControlPalette);
    scroller->setObjectName(q("Scroller" + control));
    scroller->setFrameShape(QFrame::NoFrame);
    // The scroll area leaves the panel's size alone, so RebuildFrom sizes the panel itself once
    // its buttons are in.
    scroller->setWidgetResizable(false);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* panel = new QWidget;
    auto* bar = new QToolBar(panel);
    bar->setObjectName(q("Toolbar" + control));
    bar->setIconSize(QSize(cGlyphSize, cGlyphSize));
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // A flat fill of the tool bar's colour under the glyphs.
    bar->setAutoFillBackground(true);
    new QButtonGroup(bar);
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(bar);
    scroller->setWidget(panel);
    PageControlPalette->addTab(scroller, q(category));
    // Added before the component buttons, because ResetSelection takes the front button of a page
    // to be Select.
    QToolButton* select = addButton(bar, cPaletteSelect, &ImageList.front());
    select->setChecked(true);
    return bar;
}

void TFrameComponentPalette::RebuildPalette() { RebuildFrom(GlobalPackages(), TGlobalFiles::GetGlyphsFolder()); }

void TFrameComponentPalette::RebuildFrom(const TOrvelPackages& packages, const std::string& glyphsFolder) {
    ImageList.resize(1);
    while (PageControlPalette->count() > 0) {
        QWidget* page = PageControlPalette->widget(0);
        // removeTab only takes the page out of the tab widget; the delete frees the scroller with
        // its panel, tool bar, group and buttons.
        PageControlPalette->removeTab(0);
        delete page;
    }
    for (const TPalettePage& page : BuildPalettePages(packages, glyphsFolder)) {
        QToolBar* bar = addPage(page.Category);
        for (const TPaletteButton& b : page.Buttons) {
            QPixmap glyph = LoadPaletteGlyph(b.GlyphFile, b.MediaType);
            // Stays null when the glyph did not load; the button then shows its caption alone.
            const QPixmap* picture = nullptr;
            if (!glyph.isNull()) {
                ImageList.push_back(glyph);
                // Good only until the next push_back, which may move the vector; addButton copies
                // the picture into an icon before that.
                picture = &ImageList.back();
            }
            addButton(bar, q(b.Caption), picture);
        }
        bar->adjustSize();
        bar->parentWidget()->resize(bar->sizeHint());
    }
    if (PageControlPalette->count() > 0) PageControlPalette->setCurrentIndex(0);
    // The old selection may name a component that is gone. The handler is called only if something
    // other than Select was chosen.
    setSelection(cPaletteSelect);
}

// An index out of range gives a null widget, which the cast passes on, so the result is null.
QToolBar* TFrameComponentPalette::PageToolBar(int page) const {
    auto* scroller = qobject_cast<QScrollArea*>(PageControlPalette->widget(page));
    if (!scroller || !scroller->widget()) return nullptr;
    return scroller->widget()->findChild<QToolBar*>(QString(), Qt::FindDirectChildrenOnly);
}

std::vector<QToolButton*> TFrameComponentPalette::PageButtons(int page) const {
    std::vector<QToolButton*> buttons;
    if (QToolBar* bar = PageToolBar(page))
        if (auto* group = bar->findChild<QButtonGroup*>())
            for (QAbstractButton* b : group->buttons())
                if (auto* t = qobject_cast<QToolButton*>(b)) buttons.push_back(t);
    return buttons;
}

std::vector<std::string> TFrameComponentPalette::Categories() const {
    std::vector<std::string> names;
    for (int i = 0; i < PageControlPalette->count(); ++i) names.push_back(PageControlPalette->tabText(i).toStdString());
    return names;
}

QToolButton* TFrameComponentPalette::FindButton(const std::string& caption) const {
    for (int i = 0; i < PageControlPalette->count(); ++i)
        for (QToolButton* b : PageButtons(i))
            if (b->text().toStdString() == caption && caption != cPaletteSelect) return b;
    return nullptr;
}

// Each page has its own checked button, so Select is checked page by page; those checks emit no
// clicked, hence the one setSelection at the end.
void TFrameComponentPalette::ResetSelection() {
    for (int i = 0; i < PageControlPalette->count(); ++i) {
        std::vector<QToolButton*> buttons = PageButtons(i);
        Q_ASSERT(!buttons.empty()); // scroller, panel and tool bar as addPage made them
        if (!buttons.empty()) buttons.front()->setChecked(true);
    }
    setSelection(cPaletteSelect);
}

// Uses click(), so the button is checked and the selection set by the same path as a user's press.
// An unknown name returns false and leaves page and selection as they were.
bool TFrameComponentPalette::SelectComponentClass(const std::string& className) {
    for (int i = 0; i < PageControlPalette->count(); ++i)
        for (QToolButton* b : PageButtons(i))
            if (b->text().toStdString() == className) {
                PageControlPalette->setCurrentIndex(i);
                b->click();
                return true;
            }
    return false;
}

// Stored before the handler runs, so a handler that calls GetSelection sees the new value.
void TFrameComponentPalette::setSelection(const std::string& selection) {
    bool changed = selection != selection_;
    selection_ = selection;
    if (changed && onSelectionChange_) onSelectionChange_(selection_);
}

} // namespace orvel
