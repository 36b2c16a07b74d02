// The application: finds the engine's tables and runs the main dialog.
#pragma once

#include <QApplication>
#include <QString>
#include <QStringList>

// The program's arguments, read.
struct GuiArguments {
    QString screenshot; // --screenshot IMAGE
    QString operation;  // --operation OPERATION; "" for the default
    QStringList files;
    bool help = false;
    QString error; // why the arguments are not usable; "" when they are
};

// Reads the arguments that follow the program's name. "--" ends the options.
GuiArguments ParseGuiArguments(const QStringList& arguments);

class CVarniskApp : public QApplication {
    Q_OBJECT
public:
    CVarniskApp(int& argc, char** argv);

    // Runs the program for its arguments and returns the exit status.
    int Run();

    // Runs the main dialog modally with files opened in it (one fills the
    // path field, several are converted) and operation selected when given;
    // false, as the program ends with it.
    bool InitInstance(const QStringList& files = {}, const QString& operation = {});

    // Converts inputs by operation in the dialog without a person at it, as
    // if they were named when the program started and the start button
    // pressed for one, answering the messages itself, and saves a picture of
    // the dialog with the result shown. Prints how long the result took to
    // show after the last message.
    int RunScreenshot(const QString& imageFile, const QString& operation,
                      const QStringList& inputs);
};
