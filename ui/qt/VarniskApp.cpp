#include "ui/qt/VarniskApp.h"

#include "engine/Morvane.h"
#include "engine/Operations.h"
#include "frontend/ConfigFolder.h"
#include "ui/qt/DialogBoxes.h"
#include "ui/qt/Explorer1.h"
#include "ui/qt/VarniskDlg.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QIcon>
#include <QLineEdit>
#include <QPixmap>

#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace {

constexpr const char* kUsage =
    "Usage: varnisk-gui [--operation OPERATION] [FILE...]\n"
    "       varnisk-gui --screenshot IMAGE [--operation OPERATION] INPUT...\n"
    "\n"
    "Opens the Varnisk dialog. One FILE fills its path field; several are\n"
    "converted one after another with the operation selected (the first of the\n"
    "list unless OPERATION is given). With --screenshot, converts the INPUTs (by\n"
    "\"UTF8-->UNICODE-little-endian\" unless another operation is given) in the\n"
    "dialog without showing it, answers the messages, and saves a picture of the\n"
    "dialog as IMAGE (PNG). Run it with QT_QPA_PLATFORM=offscreen where there is\n"
    "no display. The tables are looked for as 'varnisk' does: $VARNISK_CONF,\n"
    "./conf/Morvane/, then the tables shipped with the program.\n";

constexpr const char* kScreenshotOperation = "UTF8-->UNICODE-little-endian";

// Messages answered at once; remembers when the last one was closed.
class CAnsweringBoxes final : public CDialogBoxes {
public:
    void ShowMessage(QWidget*, const QString& text) override {
        std::printf("message: %s\n", text.toUtf8().constData());
        m_closed.start();
    }
    QStringList ChooseInputFiles(QWidget*) override { return {}; }
    void RunAboutBox(QWidget*) override {}

    const QElapsedTimer& SinceLastMessage() const { return m_closed; }

private:
    QElapsedTimer m_closed;
};

void UseTables() {
    const char* environment = std::getenv("VARNISK_CONF");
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
}

} // namespace

// The icon lives in this library's resources, which a static library must
// register itself.
static void RegisterResources() {
    Q_INIT_RESOURCE(varnisk);
}

CVarniskApp::CVarniskApp(int& argc, char** argv) : QApplication(argc, argv) {
    RegisterResources();
    setWindowIcon(QIcon(QStringLiteral(":/varnisk.svg")));
    setDesktopFileName(QStringLiteral("varnisk-gui"));
}

GuiArguments ParseGuiArguments(const QStringList& arguments) {
    GuiArguments parsed;
    bool options = true;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        if (!options || arg == QStringLiteral("-") || !arg.startsWith(QLatin1Char('-'))) {
            parsed.files.append(arg);
        } else if (arg == QStringLiteral("--")) {
            options = false;
        } else if (arg == QStringLiteral("--help") || arg == QStringLiteral("-h")) {
            parsed.help = true;
        } else if (arg == QStringLiteral("--screenshot") || arg == QStringLiteral("--operation")) {
            if (i + 1 >= arguments.size()) {
                parsed.error = arg + QStringLiteral(" needs a value");
                return parsed;
            }
            (arg == QStringLiteral("--screenshot") ? parsed.screenshot : parsed.operation) =
                arguments[++i];
        } else {
            parsed.error = QStringLiteral("unknown option ") + arg;
            return parsed;
        }
    }
    if (!parsed.screenshot.isEmpty() && parsed.files.isEmpty()) {
        parsed.error = QStringLiteral("--screenshot needs an input");
    }
    return parsed;
}

int CVarniskApp::Run() {
    QStringList args = arguments();
    args.removeFirst();
    const GuiArguments parsed = ParseGuiArguments(args);
    if (parsed.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (!parsed.error.isEmpty()) {
        std::fprintf(stderr, "varnisk-gui: %s\n%s", parsed.error.toUtf8().constData(), kUsage);
        return 2;
    }
    if (!parsed.screenshot.isEmpty()) {
        return RunScreenshot(parsed.screenshot,
                             parsed.operation.isEmpty() ? QString::fromUtf8(kScreenshotOperation)
                                                        : parsed.operation,
                             parsed.files);
    }
    if (!parsed.operation.isEmpty() && FindOperation(parsed.operation.toStdString()) == nullptr) {
        std::fprintf(stderr, "varnisk-gui: unknown operation %s\n",
                     parsed.operation.toUtf8().constData());
        return 2;
    }
    InitInstance(parsed.files, parsed.operation);
    return 0;
}

namespace {

// Selects the list's entry for operation; false when it has none.
bool SelectOperation(CVarniskDlg& dialog, const QString& operation) {
    const int index = dialog.OperationList()->findText(operation);
    if (index < 0) {
        return false;
    }
    dialog.OperationList()->setCurrentIndex(index);
    return true;
}

} // namespace

bool CVarniskApp::InitInstance(const QStringList& files, const QString& operation) {
    UseTables();
    CModalBoxes boxes;
    CVarniskDlg dialog(boxes);
    if (!operation.isEmpty()) {
        SelectOperation(dialog, operation);
    }
    dialog.OpenFiles(files);
    dialog.exec();
    return false;
}

int CVarniskApp::RunScreenshot(const QString& imageFile, const QString& operation,
                               const QStringList& inputs) {
    UseTables();
    CAnsweringBoxes boxes;
    CVarniskDlg dialog(boxes);
    if (!SelectOperation(dialog, operation)) {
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
    if (inputs.size() == 1) {
        dialog.Logic().OnStart();
    }
    if (dialog.Logic().Busy()) {
        converted.exec();
    }
    if (dialog.Browser()->Busy()) {
        QEventLoop shown;
        QObject::connect(dialog.Browser(), &CExplorer1::DocumentComplete, &shown,
                         &QEventLoop::quit);
        shown.exec();
    }
    // Grabbing lays out and paints both views, as showing them on a screen does.
    const QPixmap picture = dialog.grab();
    const bool succeeded = dialog.Logic().LastRunSucceeded();
    if (succeeded && boxes.SinceLastMessage().isValid()) {
        std::printf("result shown %lld ms after the last message was closed\n",
                    static_cast<long long>(boxes.SinceLastMessage().elapsed()));
    }
    const bool saved = picture.save(imageFile, "PNG");
    dialog.Logic().OnExit();
    if (!saved) {
        std::fprintf(stderr, "varnisk-gui: cannot write %s\n", imageFile.toUtf8().constData());
        return 1;
    }
    return succeeded ? 0 : 1;
}
