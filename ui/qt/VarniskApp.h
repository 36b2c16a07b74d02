// The application: finds the engine's tables and runs the main dialog.
#pragma once

#include <QApplication>
#include <QString>
#include <QStringList>

// The program's arguments, read.
struct GuiArguments {
    QString screenshot; // --screenshot IMAGE
    // --operation OPERATION, named by its text or its alias as the command
    // line takes it, and given here by its text; "" for the default.
    QString operation;
    QStringList files;
    bool help = false;
    bool version = false;
    QString error; // why the arguments are not usable; "" when they are
};

// Reads the arguments that follow the program's name, before Qt has taken
// its own options (-platform NAME, -style NAME, ...), which are passed over.
// "--" ends the options.
GuiArguments ParseGuiArguments(const QStringList& arguments);

// Runs the program: what needs no window (--help, --version, bad usage) is
// answered before Qt looks for a display. Returns the exit status.
int RunVarniskGui(int argc, char** argv);

// Installs Qt's own Chinese translations, so that the file chooser and the
// views' context menus speak the dialog's language; false when they are not
// installed.
bool InstallQtTranslations(QCoreApplication& application);

class CVarniskApp : public QApplication {
    Q_OBJECT
public:
    CVarniskApp(int& argc, char** argv);

    // Runs the program for its arguments and returns the exit status.
    int Run(const GuiArguments& arguments);

    // Runs the main dialog modally with files waiting in it and operation
    // selected when given; files given with an operation are converted at
    // once, as a script asks. false, as the program ends with it.
    bool InitInstance(const QStringList& files = {}, const QString& operation = {});

    // Converts inputs by operation in the dialog without a person at it, as
    // if they were named when the program started and the start button
    // pressed, answering the messages itself (existing results replaced), and saves a picture of
    // the dialog with the result shown. Prints how long the result took to
    // show after the last message.
    int RunScreenshot(const QString& imageFile, const QString& operation,
                      const QStringList& inputs);
};
