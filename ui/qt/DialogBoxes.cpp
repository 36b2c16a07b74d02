#include "ui/qt/DialogBoxes.h"

#include "ui/DialogTexts.h"
#include "ui/qt/AboutDlg.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace {

// A box of the main dialog: the application's name as caption, no icon, and
// a path in its text is text, never markup. A long text shows its first
// lines, the whole of it under the details button.
void PrepareBox(QMessageBox& box, const QString& text) {
    box.setWindowTitle(QCoreApplication::applicationName());
    box.setIcon(QMessageBox::NoIcon);
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    const QStringList lines = text.split(QLatin1Char('\n'));
    if (lines.size() <= CModalBoxes::kShownLines) {
        box.setText(text);
        return;
    }
    box.setText(lines.mid(0, CModalBoxes::kShownLines - 1).join(QLatin1Char('\n')) +
                QStringLiteral("\n……"));
    box.setDetailedText(text);
}

} // namespace

void CModalBoxes::ShowMessage(QWidget* owner, const QString& text) {
    QMessageBox box(owner);
    PrepareBox(box, text);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

int CModalBoxes::Ask(QWidget* owner, const QString& text, const QStringList& answers) {
    QMessageBox box(owner);
    PrepareBox(box, text);
    QList<QAbstractButton*> buttons;
    for (qsizetype i = 0; i < answers.size(); ++i) {
        const bool last = i + 1 == answers.size();
        buttons.append(
            box.addButton(answers[i], last ? QMessageBox::RejectRole : QMessageBox::AcceptRole));
    }
    if (!buttons.isEmpty()) {
        box.setDefaultButton(qobject_cast<QPushButton*>(buttons.constFirst()));
        box.setEscapeButton(buttons.constLast());
    }
    box.exec();
    return static_cast<int>(buttons.indexOf(box.clickedButton()));
}

QStringList CModalBoxes::ChooseInputFiles(QWidget* owner) {
    QFileDialog dialog(owner);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // "*.*" would hide every name without a dot, which on this system are
    // many; the entry keeps its name and matches every file.
    dialog.setNameFilter(QString::fromUtf8(DialogText::kFileFilter) + QStringLiteral(" (*)"));
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    if (dialog.exec() != QDialog::Accepted) {
        return {};
    }
    return dialog.selectedFiles();
}

QString CModalBoxes::ChooseOutputFolder(QWidget* owner) {
    QFileDialog dialog(owner, QString::fromUtf8(DialogText::kOutputFolderCaption));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    return dialog.selectedFiles().constFirst();
}

void CModalBoxes::RunAboutBox(QWidget*) {
    // The about box has no parent, as the dialog framework made it.
    CAboutDlg about;
    about.exec();
}
