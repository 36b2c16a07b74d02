#include "ui/qt/DialogBoxes.h"

#include "ui/DialogTexts.h"
#include "ui/qt/AboutDlg.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>

void CModalBoxes::ShowMessage(QWidget* owner, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, QCoreApplication::applicationName(), text, QMessageBox::Ok,
                    owner);
    // A path in a message is text, never markup.
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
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

void CModalBoxes::RunAboutBox(QWidget*) {
    // The about box has no parent, as the dialog framework made it.
    CAboutDlg about;
    about.exec();
}
