#include "ui/qt/DialogUnits.h"

#include <QApplication>
#include <QFontMetrics>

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
