/*
 * Builds a fixed-size box in its constructor, placing a label and a button by hand, without a
 * layout, from rectangles given in dialog units.
 */
#include "ui/qt/AboutDlg.h"

#include "ui/DialogTexts.h"
#include "ui/qt/DialogUnits.h"

#include <QLabel>
#include <QPushButton>

#include <algorithm>

CAboutDlg::CAboutDlg(QWidget* parent)
    : QDialog(parent), m_version(new QLabel(QString::fromUtf8(DialogText::kAboutVersion), this)),
      m_ok(new QPushButton(QString::fromUtf8(DialogText::kAboutOk), this)) {
    setWindowTitle(QString::fromUtf8(DialogText::kAboutCaption));
    setFont(DialogFont());
    // Taken after setFont, so the units are built from the dialog's own font.
    const CDialogUnits units(font());
    setFixedSize(units.Size(235, 55));
    QRect line = units.Rect(40, 10, 119, 8);
    // The rectangle is a minimum: a size hint larger than it widens the label, so the text is not
    // cut off.
    line.setWidth(std::max(line.width(), m_version->sizeHint().width()));
    line.setHeight(std::max(line.height(), m_version->sizeHint().height()));
    m_version->setGeometry(line);
    m_ok->setGeometry(units.Rect(178, 7, 50, 16));
    m_ok->setDefault(true);
    m_ok->setFocus();
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
}
