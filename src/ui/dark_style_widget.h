#pragma once

// The dark look shared by the program's dialogs and small windows: a near-black panel, light
// text, one blue accent for focus, selection and the default button. Dialogs call
// ApplyDarkStyle on themselves once their controls exist.
//
// Threads: window thread only.

class QPalette;
class QString;
class QWidget;

namespace quenmar {

// The palette of every dark window (Fusion draws check marks and arrows from it).
QPalette DarkPalette();
// The style sheet laid over the palette: flat controls with rounded corners.
const QString& DarkStyleSheet();
// Gives `window` and every widget in it the dark palette and style sheet, drawn by the Fusion
// style whatever style the desktop would pick, so all windows look alike. Widgets added later
// inherit the palette and the style sheet. `extraRules` are appended to the shared sheet for
// this window only. Call it once per window, after its controls exist: setting a window's
// style sheet a second time loses the rules on children that already have the Fusion style.
void ApplyDarkStyle(QWidget* window, const QString& extraRules);
void ApplyDarkStyle(QWidget* window);
// A push button with a short text ("+", "....") that should not take a full button's width.
void MarkCompact(QWidget* button);

}  // namespace quenmar
