// Dialog units: a quarter of the font's average character width across and an
// eighth of its height down, so the dialog keeps its arrangement at any font.
#pragma once

#include <QFont>
#include <QRect>

class CDialogUnits {
public:
    explicit CDialogUnits(const QFont& font);

    QRect Rect(int x, int y, int width, int height) const;
    QSize Size(int width, int height) const;

private:
    int X(int units) const;
    int Y(int units) const;

    int m_baseX;
    int m_baseY;
};

// The dialog font: the desktop's sans-serif face at 9 points.
QFont DialogFont();

// True when the characters of a hex dump (the digits, A to F and the space)
// have one advance width in font, so that its columns line up.
bool AlignsHexColumns(const QFont& font);

// The hex view's font at pointSize: the desktop's fixed font when it lines
// the columns up, else the first monospaced face that does.
QFont HexViewFont(int pointSize);
