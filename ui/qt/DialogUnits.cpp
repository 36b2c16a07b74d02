#include "ui/qt/DialogUnits.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFontMetricsF>

#include <cmath>

CDialogUnits::CDialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    static const QString kLetters =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // Rounded as the average over the 52 letters.
    m_baseX = (metrics.horizontalAdvance(kLetters) / 26 + 1) / 2;
    m_baseY = metrics.height();
}

int CDialogUnits::X(int units) const {
    return (units * m_baseX + 2) / 4;
}

int CDialogUnits::Y(int units) const {
    return (units * m_baseY + 4) / 8;
}

QRect CDialogUnits::Rect(int x, int y, int width, int height) const {
    return {X(x), Y(y), X(width), Y(height)};
}

QSize CDialogUnits::Size(int width, int height) const {
    return {X(width), Y(height)};
}

QFont DialogFont() {
    QFont font = QApplication::font();
    font.setPointSize(9);
    return font;
}

bool AlignsHexColumns(const QFont& font) {
    const QFontMetricsF metrics(font);
    const qreal width = metrics.horizontalAdvance(QLatin1Char('0'));
    if (width <= 0) {
        return false;
    }
    for (const QChar c : QStringLiteral("0123456789ABCDEF ")) {
        if (metrics.horizontalAdvance(c) != width) {
            return false;
        }
    }
    return true;
}

QFont HexViewFont(int pointSize) {
    // What counts is the advances, not the face's fixed-pitch flag: with CJK
    // fonts installed the desktop's fixed font may be a face whose flag is
    // off though its Latin glyphs line up, or one whose glyphs do not.
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPointSize(pointSize);
    if (AlignsHexColumns(fixed)) {
        return fixed;
    }
    for (const char* family : {"DejaVu Sans Mono", "Noto Sans Mono", "Liberation Mono",
                               "Noto Sans Mono CJK SC", "WenQuanYi Micro Hei Mono"}) {
        QFont face(QString::fromLatin1(family), pointSize);
        face.setStyleHint(QFont::TypeWriter);
        if (AlignsHexColumns(face)) {
            return face;
        }
    }
    return fixed;
}
