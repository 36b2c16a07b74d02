#include "cli/VarniskCli.h"

#include "engine/Morvane.h"
#include "ui/ConfigFolder.h"
#include "ui/VarniskDlgLogic.h"

#include <algorithm>
#include <optional>
#include <system_error>
#include <unistd.h>

namespace {

constexpr const char* kUsage =
    "Usage: varnisk convert OPERATION INPUT [options]\n"
    "       varnisk list\n"
    "       varnisk --help | --version\n"
    "\n"
    "Converts the Chinese text file INPUT by OPERATION (see 'varnisk list') and\n"
    "writes the result to INPUT with \".txt\" appended.\n"
    "\n"
    "Options (before or after the arguments):\n"
    "  -o, --output FILE  write the result to FILE instead\n"
    "      --hex          print the result as a hex dump\n"
    "      --page         also write result.htm into the current folder\n"
    "      --conf DIR     read the conversion tables from DIR\n"
    "                     (default: $VARNISK_CONF, ./conf/Morvane/, then the\n"
    "                     tables shipped with varnisk)\n"
    "  -h, --help         show this help\n"
    "      --version      show the version\n"
    "\n"
    "Exit status: 0 converted, 1 the conversion or a write failed,\n"
    "2 bad usage or an input path that cannot be read.\n";

struct Arguments {
    std::vector<std::string> positional;
    std::string outputPath;
    std::string confFolder;
    bool hex = false;
    bool page = false;
    bool help = false;
    bool version = false;
};

// Options may stand anywhere; "--" ends them.
std::optional<Arguments> ParseArguments(const std::vector<std::string>& args, std::string* error) {
    Arguments parsed;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            parsed.positional.push_back(arg);
            continue;
        }
        std::string name = arg;
        std::optional<std::string> inlineValue;
        if (const std::size_t equals = arg.find('=');
            arg.rfind("--", 0) == 0 && equals != std::string::npos) {
            name = arg.substr(0, equals);
            inlineValue = arg.substr(equals + 1);
        }
        auto takeValue = [&](std::string& into) {
            if (inlineValue) {
                into = *inlineValue;
                return true;
            }
            if (i + 1 >= args.size()) {
                *error = "option " + name + " needs a value";
                return false;
            }
            into = args[++i];
            return true;
        };
        if (name == "--") {
            optionsEnded = true;
        } else if (name == "-o" || name == "--output") {
            if (!takeValue(parsed.outputPath)) {
                return std::nullopt;
            }
        } else if (name == "--conf") {
            if (!takeValue(parsed.confFolder)) {
                return std::nullopt;
            }
        } else if (name == "--hex" && !inlineValue) {
            parsed.hex = true;
        } else if (name == "--page" && !inlineValue) {
            parsed.page = true;
        } else if ((name == "-h" || name == "--help") && !inlineValue) {
            parsed.help = true;
        } else if (name == "--version" && !inlineValue) {
            parsed.version = true;
        } else {
            *error = "unknown option " + arg;
            return std::nullopt;
        }
    }
    return parsed;
}

std::string Terminal(std::string text) {
    std::string::size_type at = 0;
    while ((at = text.find("\r\n", at)) != std::string::npos) {
        text.erase(at, 1);
    }
    return text;
}

// Stands in for the window: the fields are the arguments, messages go to the
// standard streams, the result view is not there.
class CConsolePlatform final : public CDialogPlatform {
public:
    CConsolePlatform(std::string inputPath, std::string operation, std::ostream& out,
                     std::ostream& err)
        : m_inputPath(std::move(inputPath)), m_operation(std::move(operation)), m_out(out),
          m_err(err) {}

    void FieldsToStrings(std::string& inputPath, std::string& hexText) override {
        inputPath = m_inputPath;
        hexText = m_hexText;
    }
    void StringsToFields(const std::string&, const std::string& hexText) override {
        m_hexText = hexText;
    }
    void InsertOperation(int, const std::string&) override {}
    void SelectOperation(int) override {}
    std::string CurrentOperation() override { return m_operation; }
    void ShowMessage(MessageKind kind, const std::string& text) override {
        (kind == MessageKind::Information ? m_out : m_err) << Terminal(text) << '\n';
    }
    std::optional<std::string> ChooseInputFile() override { return std::nullopt; }
    void Navigate(const std::string&) override {}
    std::filesystem::path CurrentFolder() override {
        std::error_code error;
        return std::filesystem::current_path(error);
    }
    bool SetCurrentFolder(const std::filesystem::path& folder) override {
        return ::chdir(folder.c_str()) == 0;
    }
    void AddAboutEntry(const std::string&) override {}
    void RunAboutBox() override {}
    void EndDialog() override {}

    const std::string& HexText() const { return m_hexText; }

private:
    std::string m_inputPath;
    std::string m_operation;
    std::string m_hexText;
    std::ostream& m_out;
    std::ostream& m_err;
};

int Convert(const Arguments& arguments, const std::string& environmentConf, std::ostream& out,
            std::ostream& err) {
    const std::string& operation = arguments.positional[1];
    const std::vector<std::string> valid = CVarniskDlgLogic::SortedOperations();
    if (std::find(valid.begin(), valid.end(), operation) == valid.end()) {
        err << "varnisk: unknown operation \"" << operation << "\"; the operations are:\n";
        for (const std::string& name : valid) {
            err << "  " << name << '\n';
        }
        return ExitStatus::kBadUsage;
    }

    CConsolePlatform platform(arguments.positional[2], operation, out, err);
    std::string confError;
    const std::optional<std::string> conf = FindConfigFolder(
        {arguments.confFolder, environmentConf, platform.CurrentFolder(), ExecutableFolder()},
        &confError);
    if (!conf) {
        err << "varnisk: " << confError << '\n';
        return ExitStatus::kBadUsage;
    }
    CMorvane::SetConfigFolder(conf->c_str());

    CVarniskDlgLogic logic(platform);
    logic.m_options.outputPath = arguments.outputPath;
    logic.m_options.writePage = arguments.page;
    logic.m_options.renderHexView = arguments.hex;
    logic.OnInitDialog();
    const ConversionOutcome outcome = logic.OnStartConversion();
    if (arguments.hex && !platform.HexText().empty()) {
        const std::string hex = Terminal(platform.HexText());
        out << hex << (hex.back() == '\n' ? "" : "\n");
    }
    logic.OnExit();

    switch (outcome) {
    case ConversionOutcome::Converted:
        return ExitStatus::kSuccess;
    case ConversionOutcome::InvalidPath:
        return ExitStatus::kBadUsage;
    default:
        return ExitStatus::kFailed;
    }
}

} // namespace

int RunVarnisk(const std::vector<std::string>& args, const std::string& environmentConf,
               std::ostream& out, std::ostream& err) {
    std::string error;
    const std::optional<Arguments> arguments = ParseArguments(args, &error);
    if (!arguments) {
        err << "varnisk: " << error << "\n" << kUsage;
        return ExitStatus::kBadUsage;
    }
    if (arguments->help) {
        out << kUsage;
        return ExitStatus::kSuccess;
    }
    if (arguments->version) {
        out << "varnisk " VARNISK_VERSION "\n";
        return ExitStatus::kSuccess;
    }
    const std::vector<std::string>& positional = arguments->positional;
    if (positional.size() == 1 && positional[0] == "list") {
        for (const std::string& operation : CVarniskDlgLogic::SortedOperations()) {
            out << operation << '\n';
        }
        return ExitStatus::kSuccess;
    }
    if (positional.size() == 3 && positional[0] == "convert") {
        return Convert(*arguments, environmentConf, out, err);
    }
    err << "varnisk: expected 'convert OPERATION INPUT' or 'list'\n" << kUsage;
    return ExitStatus::kBadUsage;
}
