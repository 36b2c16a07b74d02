// The application: finds the engine's tables and runs the main dialog.
#pragma once

#include <QApplication>
#include <QString>

class CVarniskApp : public QApplication {
    Q_OBJECT
public:
    CVarniskApp(int& argc, char** argv);

    // Runs the program for its arguments and returns the exit status.
    int Run();

    // Runs the main dialog modally; false, as the program ends with it.
    bool InitInstance();

    // Converts input by operation in the dialog without a person at it,
    // answering the messages itself, and saves a picture of the dialog with
    // the result shown. Prints how long the result took to show after the
    // success message.
    int RunScreenshot(const QString& imageFile, const QString& operation, const QString& input);
};
