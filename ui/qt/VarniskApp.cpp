#include "ui/qt/VarniskApp.h"

#include "engine/Morvane.h"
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
    "Usage: varnisk-gui\n"
    "       varnisk-gui --screenshot IMAGE [--operation OPERATION] INPUT\n"
    "\n"
    "Without arguments, opens the Varnisk dialog. With --screenshot, converts\n"
    "INPUT (by \"UTF8-->UNICODE-little-endian\" unless another operation is\n"
    "given) in the dialog without showing it, answers the messages, and saves\n"
    "a picture of the dialog as IMAGE (PNG). Run it with QT_QPA_PLATFORM=offscreen\n"
    "where there is no display. The tables are looked for as 'varnisk' does:\n"
    "$VARNISK_CONF, ./conf/Morvane/, then the tables shipped with the program.\n";

// Messages answered at once; remembers when the last one was closed.
class CAnsweringBoxes final : public CDialogBoxes {
public:
    void ShowMessage(QWidget*, const QString& text) override {
        std::printf("message: %s\n", text.toUtf8().constData());
        m_closed.start();
    }
    std::optional<QString> ChooseInputFile(QWidget*) override { return std::nullopt; }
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

int CVarniskApp::Run() {
    QStringList args = arguments();
    args.removeFirst();
    if (args.isEmpty()) {
        InitInstance();
        return 0;
    }
    QString image;
    QString operation = QStringLiteral("UTF8-->UNICODE-little-endian");
    QStringList positional;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == QStringLiteral("--help") || arg == QStringLiteral("-h")) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if ((arg == QStringLiteral("--screenshot") || arg == QStringLiteral("--operation")) &&
            i + 1 < args.size()) {
            (arg == QStringLiteral("--screenshot") ? image : operation) = args[++i];
        } else if (arg.startsWith(QLatin1Char('-'))) {
            std::fprintf(stderr, "varnisk-gui: unknown option %s\n%s", arg.toUtf8().constData(),
                         kUsage);
            return 2;
        } else {
            positional.append(arg);
        }
    }
    if (image.isEmpty() || positional.size() != 1) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    return RunScreenshot(image, operation, positional.constFirst());
}

bool CVarniskApp::InitInstance() {
    UseTables();
    CModalBoxes boxes;
    CVarniskDlg dialog(boxes);
    dialog.exec();
    return false;
}

int CVarniskApp::RunScreenshot(const QString& imageFile, const QString& operation,
                               const QString& input) {
    UseTables();
    CAnsweringBoxes boxes;
    CVarniskDlg dialog(boxes);
    const int index = dialog.OperationList()->findText(operation);
    if (index < 0) {
        std::fprintf(stderr, "varnisk-gui: unknown operation %s\n", operation.toUtf8().constData());
        return 2;
    }
    dialog.show();
    dialog.OperationList()->setCurrentIndex(index);
    dialog.PathField()->setText(input);

    QEventLoop shown;
    QObject::connect(dialog.Browser(), &CExplorer1::DocumentComplete, &shown, &QEventLoop::quit);
    const ConversionOutcome outcome = dialog.Logic().OnStartConversion();
    shown.exec();
    // Grabbing lays out and paints both views, as showing them on a screen does.
    const QPixmap picture = dialog.grab();
    if (outcome == ConversionOutcome::Converted && boxes.SinceLastMessage().isValid()) {
        std::printf("result shown %lld ms after the success message was closed\n",
                    static_cast<long long>(boxes.SinceLastMessage().elapsed()));
    }
    const bool saved = picture.save(imageFile, "PNG");
    dialog.Logic().OnExit();
    if (!saved) {
        std::fprintf(stderr, "varnisk-gui: cannot write %s\n", imageFile.toUtf8().constData());
        return 1;
    }
    return outcome == ConversionOutcome::Converted ? 0 : 1;
}
