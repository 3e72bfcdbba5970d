/*
 * Gives dialogs one dark look from three parts: the Fusion style, a palette and a style sheet.
 * ApplyDarkStyle sets the shared Fusion style on the window and every widget under it, then sets
 * the palette, then the sheet with any per-window rules appended. The Fusion style object and the
 * sheet text are each built once on first use and shared by all windows.
 */
#include "ui/dark_style_widget.h"

#include <QColor>
#include <QPalette>
#include <QString>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

namespace quenmar {
namespace {

// Fusion is the one built-in style that paints every control from the palette alone. It is
// made once and lives as long as the process (widgets keep a pointer to it).
QStyle* FusionStyle() {
    // QStyleFactory::create returns null when the style is not available; ApplyDarkStyle then
    // skips the style step and applies only the palette and the sheet.
    static QStyle* const style = QStyleFactory::create(QStringLiteral("Fusion"));
    return style;
}

void UseStyleRecursively(QWidget* widget, QStyle* style) {
    // setStyle is called only on a change, so widgets already drawn by Fusion are not re-polished.
    if (widget->style() != style) widget->setStyle(style);
    // Taking direct children only and recursing visits each widget of the tree once.
    for (QWidget* child : widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        UseStyleRecursively(child, style);
    }
}

}  // namespace

// All roles come from seven base colours. lighter(140) makes Light 40% brighter than Button and
// darker(140) makes Dark a deeper shade of Window, which gives Fusion its bevels.
QPalette DarkPalette() {
    const QColor window(0x1e, 0x22, 0x28);
    const QColor base(0x14, 0x17, 0x1c);
    const QColor alternate(0x1a, 0x1e, 0x24);
    const QColor text(0xe6, 0xe9, 0xef);
    const QColor dim(0x6c, 0x74, 0x80);
    const QColor button(0x2f, 0x35, 0x40);
    const QColor accent(0x2f, 0x7c, 0xf6);

    QPalette p;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, alternate);
    p.setColor(QPalette::ToolTipBase, button);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, dim);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, accent);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, accent.lighter(130));
    p.setColor(QPalette::Light, button.lighter(140));
    p.setColor(QPalette::Midlight, button.lighter(120));
    p.setColor(QPalette::Mid, button.darker(120));
    p.setColor(QPalette::Dark, window.darker(140));
    p.setColor(QPalette::Shadow, Qt::black);
    // In the Disabled group all three text roles take the dim grey, and disabled fields and
    // buttons sink toward the window colour, so a disabled control reads as inactive.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, dim);
    }
    p.setColor(QPalette::Disabled, QPalette::Base, window);
    p.setColor(QPalette::Disabled, QPalette::Button, window.lighter(115));
    return p;
}

const QString& DarkStyleSheet() {
    // Built once and shared. Rules match by widget type, by the object names dialogs set
    // (darkPanel, darkSection), and by the compact property that MarkCompact sets.
    static const QString sheet = QStringLiteral(R"(
QDialog, QWidget#darkPanel { background: #1e2228; color: #e6e9ef; }
QFrame#darkSection { background: #242932; border: 1px solid #323946; border-radius: 6px; }
QFrame#darkSection QLabel { background: transparent; }
QLabel { color: #c9ced8; }
QLineEdit, QComboBox {
    background: #14171c; color: #e6e9ef; border: 1px solid #3a414d; border-radius: 4px;
    padding: 3px 6px; min-height: 18px; selection-background-color: #2f7cf6;
}
QLineEdit:focus, QComboBox:focus { border: 1px solid #2f7cf6; }
QLineEdit:disabled, QComboBox:disabled { color: #6c7480; background: #1e2228; }
QComboBox QAbstractItemView {
    background: #14171c; color: #e6e9ef; border: 1px solid #3a414d;
    selection-background-color: #2f7cf6; outline: 0;
}
QPushButton {
    background: #2f3540; color: #e6e9ef; border: 1px solid #3f4754; border-radius: 5px;
    padding: 5px 14px; min-width: 56px;
}
QPushButton:hover { background: #384050; border-color: #4b5566; }
QPushButton:pressed { background: #1f5fc4; border-color: #2f7cf6; }
QPushButton:default { border: 1px solid #2f7cf6; }
QPushButton:disabled { background: #242830; color: #5c6470; border-color: #2c323c; }
QPushButton[compact="true"] { min-width: 12px; padding: 4px 9px; }
QCheckBox { color: #d7dbe3; spacing: 5px; }
QCheckBox:disabled { color: #5c6470; }
QGroupBox {
    color: #9fb4d8; border: 1px solid #323946; border-radius: 6px; margin-top: 10px;
    padding: 8px 6px 6px 6px; background: #242932;
}
QGroupBox::title { subcontrol-origin: margin; left: 10px; padding: 0 4px; }
QProgressBar {
    background: #14171c; border: 1px solid #3a414d; border-radius: 4px; color: #e6e9ef;
    text-align: center; min-height: 10px; max-height: 14px;
}
QProgressBar::chunk { background: #2f7cf6; border-radius: 3px; }
QTreeView, QListView, QTreeWidget, QListWidget {
    background: #14171c; color: #e6e9ef; border: 1px solid #3a414d; border-radius: 4px;
    alternate-background-color: #1a1e24; selection-background-color: #2f7cf6;
    selection-color: #ffffff; outline: 0;
}
QAbstractItemView::item { border: none; padding: 1px 4px; }
QAbstractItemView::item:hover { background: #262c36; }
QAbstractItemView::item:selected { background: #2f7cf6; color: #ffffff; }
QHeaderView::section {
    background: #262b33; color: #9fb4d8; border: none; border-right: 1px solid #323946;
    border-bottom: 1px solid #323946; padding: 3px 6px;
}
QScrollBar:vertical { background: #14171c; width: 10px; margin: 0; }
QScrollBar:horizontal { background: #14171c; height: 10px; margin: 0; }
QScrollBar::handle { background: #3a414d; border-radius: 4px; min-height: 20px; min-width: 20px; }
QScrollBar::handle:hover { background: #4b5566; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }
QMessageBox QLabel { color: #e6e9ef; }
)");
    return sheet;
}

void MarkCompact(QWidget* button) {
    // The sheet's QPushButton[compact="true"] rule matches this property. Mark buttons before
    // ApplyDarkStyle, as the setup dialog does, because Qt does not recompute property selectors
    // by itself after a property changes.
    button->setProperty("compact", true);
}

void ApplyDarkStyle(QWidget* window, const QString& extraRules) {
    // Order is style, then palette, then sheet, so the sheet is laid over the other two.
    // extraRules come after the shared text, so they follow the shared rules.
    if (QStyle* fusion = FusionStyle()) UseStyleRecursively(window, fusion);
    window->setPalette(DarkPalette());
    window->setStyleSheet(DarkStyleSheet() + extraRules);
}

void ApplyDarkStyle(QWidget* window) {
    // This form adds no rules of its own.
    ApplyDarkStyle(window, QString());
}

}  // namespace quenmar
