#pragma once
// Small helpers that give the main window's widgets their fonts, colours and margins.
#include <QFont>
#include <QString>

class QBoxLayout;
class QLabel;
class QWidget;

namespace window_style {

// The application font at a pixel size.
QFont px_font(int px, bool bold = false);
// A label with a pixel-size font and a text colour; no background of its own.
QLabel* make_label(QWidget* parent, const QString& text, int px, const char* colour, bool bold = false);
// Fills a widget's background with a colour through its palette (cheap: no style sheet).
void set_background(QWidget* w, const char* colour);
// A layout that holds w with outer margins, for rows whose widgets need their own margins.
QBoxLayout* padded(QWidget* w, int left, int top, int right, int bottom, Qt::Alignment align = {});
// Flat button with rounded corners, white text and a hover colour.
QString button_style(const char* bg, const char* hover);
// Dark single-line entry with a blue focus ring.
QString entry_style();

}  // namespace window_style
