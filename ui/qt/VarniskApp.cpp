/*
 * Parses the command line into GuiArguments, then either opens the dialog for a user or converts
 * the inputs unattended and saves a picture of it. Parsing comes before the QApplication is
 * created, so help, version and argument errors are dealt with without a display. Both runs choose
 * the conversion tables before they build the dialog, then select the operation, fill in the files
 * and start through the dialog's logic. They differ in the CDialogBoxes they hand to the dialog:
 * modal boxes for a person, or ones that answer themselves.
 */
#include "ui/qt/VarniskApp.h"

#include "engine/Morvane.h"
#include "engine/Operations.h"
#include "frontend/ConfigFolder.h"
#include "frontend/EngineLog.h"
#include "ui/qt/DialogBoxes.h"
#include "ui/qt/Explorer1.h"
#include "ui/qt/VarniskDlg.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QIcon>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QPixmap>
#include <QTimer>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>
#include <system_error>

using namespace morvane;

namespace {

constexpr const char* kUsage =
    "Usage: varnisk-gui [--operation OPERATION] [FILE...]\n"
    "       varnisk-gui --screenshot IMAGE [--operation OPERATION] INPUT...\n"
    "       varnisk-gui --help | --version\n"
    "\n"
    "Opens the Varnisk dialog with the FILEs in its path field, waiting for its\n"
    "start button. OPERATION is an operation or its alias, as 'varnisk list'\n"
    "shows them; given with FILEs, it converts them at once. With --screenshot,\n"
    "converts the INPUTs (by \"UTF8-->UNICODE-little-endian\" unless another\n"
    "operation is given) in the dialog without showing it, answers the messages,\n"
    "and saves a picture of the dialog as IMAGE (PNG). Run it with\n"
    "QT_QPA_PLATFORM=offscreen where there is no display. The tables are looked\n"
    "for as 'varnisk' does: $VARNISK_CONF, ./conf/Morvane/, then the tables\n"
    "shipped with the program.\n";

// Qt's own options, which QApplication takes out of the arguments; those of
// the first list take a value.
const QStringList kQtOptionsWithValue = {
    QStringLiteral("-platform"),
    QStringLiteral("-platformpluginpath"),
    QStringLiteral("-platformtheme"),
    QStringLiteral("-plugin"),
    QStringLiteral("-qwindowgeometry"),
    QStringLiteral("-qwindowicon"),
    QStringLiteral("-qwindowtitle"),
    QStringLiteral("-display"),
    QStringLiteral("-geometry"),
    QStringLiteral("-title"),
    QStringLiteral("-name"),
    QStringLiteral("-style"),
    QStringLiteral("-stylesheet"),
    QStringLiteral("-session"),
};
// These take no value, so the parser passes over just the flag. An option put in the wrong list
// would swallow the file after it, or leave its value to be taken for a file.
const QStringList kQtFlags = {
    QStringLiteral("-reverse"), QStringLiteral("-widgetcount"), QStringLiteral("-nograb"),
    QStringLiteral("-dograb"),  QStringLiteral("-sync"),        QStringLiteral("-testability"),
};

// Used when --screenshot comes without --operation; the interactive window keeps the dialog's own
// initial selection instead.
constexpr const char* kScreenshotOperation = "UTF8-->UNICODE-little-endian";

// Messages answered at once; remembers when the last one was closed.
class CAnsweringBoxes final : public CDialogBoxes {
public:
    void ShowMessage(QWidget*, const QString& text) override {
        std::printf("message: %s\n", text.toUtf8().constData());
        m_closed.start();
    }
    // Index 0 is the first answer: existing results are replaced, and for an output folder that
    // cannot be written another is to be chosen. ChooseOutputFolder then returns "", which counts
    // as cancelling, so no folder is ever picked here.
    int Ask(QWidget*, const QString& text, const QStringList& answers) override {
        std::printf("question: %s\nanswer: %s\n", text.toUtf8().constData(),
                    answers.value(0).toUtf8().constData());
        m_closed.start();
        return 0;
    }
    QStringList ChooseInputFiles(QWidget*) override { return {}; }
    QString ChooseOutputFolder(QWidget*) override { return {}; }
    void RunAboutBox(QWidget*) override {}

    // Not valid until a message or question has been answered; check isValid() before reading the
    // elapsed time.
    const QElapsedTimer& SinceLastMessage() const { return m_closed; }

private:
    QElapsedTimer m_closed;
};

// Searches with the environment's folder first and, if that fails, once more without it. When the
// second search fails too, SetConfigFolder is not called.
void UseTables() {
    const char* environment = std::getenv("VARNISK_CONF");
    // With an error code, current_path returns an empty path instead of throwing, for instance
    // when the current folder has been deleted.
    std::error_code error;
    ConfigSearch search{{},
                        environment != nullptr ? environment : "",
                        std::filesystem::current_path(error),
                        ExecutableFolder()};
    std::string problem;
    std::optional<std::string> folder = FindConfigFolder(search, &problem);
    if (!folder) {
        std::fprintf(stderr, "varnisk-gui: %s; VARNISK_CONF is ignored\n", problem.c_str());
        search.environmentFolder.clear();
        folder = FindConfigFolder(search, &problem);
    }
    if (folder) {
        CMorvane::SetConfigFolder(folder->c_str());
    }
    LogEngineToFrontEndLog();
}

} // namespace

// The icon lives in this library's resources, which a static library must
// register itself.
static void RegisterResources() {
    // The macro declares a function, so it has to be used outside any namespace; that is why this
    // helper is not in the unnamed one above.
    Q_INIT_RESOURCE(varnisk);
}

// argc is taken by reference because QApplication keeps using it and removes its own options from
// it; it must outlive the application object.
CVarniskApp::CVarniskApp(int& argc, char** argv) : QApplication(argc, argv) {
    RegisterResources();
    InstallQtTranslations(*this);
    setWindowIcon(QIcon(QStringLiteral(":/varnisk.svg")));
    setDesktopFileName(QStringLiteral("varnisk-gui"));
}

// Stops at the first error, but help and version merely set a flag and the scan goes on. For
// "--help --bogus" both help and error are set, and RunVarniskGui, which tests help first, prints
// the usage and returns 0.
GuiArguments ParseGuiArguments(const QStringList& arguments) {
    GuiArguments parsed;
    bool options = true;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        // Qt takes its options with one dash or two.
        const QString qtName = arg.startsWith(QStringLiteral("--")) ? arg.mid(1) : arg;
        // A lone "-" and whatever follows "--" count as files, so "-- -a.txt" opens "-a.txt".
        if (!options || arg == QStringLiteral("-") || !arg.startsWith(QLatin1Char('-'))) {
            parsed.files.append(arg);
        } else if (arg == QStringLiteral("--")) {
            options = false;
        } else if (arg == QStringLiteral("--help") || arg == QStringLiteral("-h")) {
            parsed.help = true;
        } else if (arg == QStringLiteral("--version")) {
            parsed.version = true;
        } else if (arg == QStringLiteral("--screenshot") || arg == QStringLiteral("--operation")) {
            // The next argument is the value whatever it looks like: "--screenshot --help" names
            // an image "--help".
            if (i + 1 >= arguments.size()) {
                parsed.error = arg + QStringLiteral(" needs a value");
                return parsed;
            }
            (arg == QStringLiteral("--screenshot") ? parsed.screenshot : parsed.operation) =
                arguments[++i];
        } else if (kQtOptionsWithValue.contains(qtName)) {
            // Skips the value too: "-platform offscreen a.txt" leaves a.txt as the one file. A
            // value missing at the end just ends the loop.
            ++i;
        } else if (!kQtFlags.contains(qtName) &&
                   !qtName.startsWith(QStringLiteral("-qmljsdebugger="))) {
            parsed.error = QStringLiteral("unknown option ") + arg;
            return parsed;
        }
    }
    if (!parsed.operation.isEmpty()) {
        const OperationInfo* known = FindOperation(parsed.operation.toStdString());
        if (known == nullptr) {
            parsed.error = QStringLiteral("unknown operation \"%1\"").arg(parsed.operation);
            return parsed;
        }
        // An alias is replaced by the table's text here, so the dialog is given the operation's
        // full name.
        parsed.operation = QString::fromUtf8(known->text);
    }
    if (!parsed.screenshot.isEmpty() && parsed.files.isEmpty()) {
        parsed.error = QStringLiteral("--screenshot needs an input");
    }
    return parsed;
}

// Without the catalogue Qt's own texts stay in their built-in English, and the constructor carries
// on. The application owns the translator once it is loaded.
bool InstallQtTranslations(QCoreApplication& application) {
    auto* translator = new QTranslator(&application);
    // The dialog speaks Chinese whatever the desktop's language.
    if (!translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                          QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

int RunVarniskGui(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.append(QString::fromLocal8Bit(argv[i]));
    }
    const GuiArguments parsed = ParseGuiArguments(arguments);
    if (parsed.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (parsed.version) {
        std::fputs("varnisk-gui " VARNISK_VERSION "\n", stdout);
        return 0;
    }
    if (!parsed.error.isEmpty()) {
        std::fprintf(stderr, "varnisk-gui: %s\n", parsed.error.toUtf8().constData());
        // Depends on the wording set in ParseGuiArguments; change both together, or the list of
        // operations gives way to the usage text.
        if (parsed.error.startsWith(QStringLiteral("unknown operation"))) {
            std::fputs("the operations are:\n", stderr);
            for (const OperationInfo& known : AllOperations()) {
                std::fprintf(stderr, "  %s  (%s)\n", known.text, known.alias);
            }
        } else {
            std::fputs(kUsage, stderr);
        }
        return 2;
    }
    CVarniskApp app(argc, argv);
    return app.Run(parsed);
}

// The interactive run returns 0 even if a conversion in the window failed; the screenshot run
// reports its outcome.
int CVarniskApp::Run(const GuiArguments& parsed) {
    if (!parsed.screenshot.isEmpty()) {
        return RunScreenshot(parsed.screenshot,
                             parsed.operation.isEmpty() ? QString::fromUtf8(kScreenshotOperation)
                                                        : parsed.operation,
                             parsed.files);
    }
    InitInstance(parsed.files, parsed.operation);
    return 0;
}

// The dialog's exec() runs the event loop until it closes, so the returned false carries no result
// and Run ignores it. boxes is declared before dialog and so outlives it.
bool CVarniskApp::InitInstance(const QStringList& files, const QString& operation) {
    UseTables();
    CModalBoxes boxes;
    CVarniskDlg dialog(boxes);
    if (!operation.isEmpty()) {
        dialog.ChooseOperation(operation);
    }
    dialog.OpenFiles(files);
    if (!operation.isEmpty() && !files.isEmpty()) {
        // Once the window is up, so that its questions have it as owner.
        QTimer::singleShot(0, &dialog, [&dialog] { dialog.Logic().OnStart(); });
    }
    dialog.exec();
    return false;
}

// Returns 2 for an unknown operation, 1 when a conversion failed or the image could not be
// written, and 0 otherwise.
int CVarniskApp::RunScreenshot(const QString& imageFile, const QString& operation,
                               const QStringList& inputs) {
    UseTables();
    CAnsweringBoxes boxes;
    CVarniskDlg dialog(boxes);
    if (!dialog.ChooseOperation(operation)) {
        std::fprintf(stderr, "varnisk-gui: unknown operation %s\n", operation.toUtf8().constData());
        return 2;
    }
    dialog.show();

    QEventLoop converted;
    QObject::connect(&dialog, &CVarniskDlg::BusyChanged, &converted, [&converted](bool busy) {
        if (!busy) {
            converted.quit();
        }
    });
    dialog.OpenFiles(inputs);
    dialog.Logic().OnStart();
    // OnStart may return with nothing running. A quit() sent before exec() has no effect, so
    // entering the loop then would wait forever.
    if (dialog.Logic().Busy()) {
        converted.exec();
    }
    // The view loads its page from a later event, so grabbing now could miss it. DocumentComplete
    // comes even for a page that cannot be opened, which ends this wait.
    if (dialog.Browser()->Busy()) {
        QEventLoop shown;
        QObject::connect(dialog.Browser(), &CExplorer1::DocumentComplete, &shown,
                         &QEventLoop::quit);
        shown.exec();
    }
    // Grabbing lays out and paints both views, as showing them on a screen does.
    const QPixmap picture = dialog.grab();
    const bool succeeded = dialog.Logic().LastRunSucceeded();
    // The time includes loading the page and the grab above, not just the conversion.
    if (succeeded && boxes.SinceLastMessage().isValid()) {
        std::printf("result shown %lld ms after the last message was closed\n",
                    static_cast<long long>(boxes.SinceLastMessage().elapsed()));
    }
    // The format is given explicitly, so the image is PNG whatever the file's suffix.
    const bool saved = picture.save(imageFile, "PNG");
    dialog.Logic().OnExit();
    if (!saved) {
        std::fprintf(stderr, "varnisk-gui: cannot write %s\n", imageFile.toUtf8().constData());
        return 1;
    }
    // The picture is saved after a failed conversion as well; the exit status tells the
    // difference.
    return succeeded ? 0 : 1;
}
