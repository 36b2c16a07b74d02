#include "ui/VarniskDlgLogic.h"

#include "engine/Operations.h"
#include "frontend/Conversion.h"
#include "frontend/ResultRendering.h"
#include "ui/DialogTexts.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iconv.h>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::filesystem::path g_startupFolder;

namespace {

constexpr const char* kLittleEndianToGbk = "UNICODE-little-endian-->GBK";

const std::vector<std::pair<const char*, EncodingCode>>& Names() {
    static const std::vector<std::pair<const char*, EncodingCode>> names = {
        {"GB", Encoding::kGb},
        {"BIG5", Encoding::kBig5},
        {"拼音", Encoding::kPinyin},
        {"字体拆分", Encoding::kComponents},
        {"HZ", Encoding::kHz},
        {"UNICODE-little-endian", Encoding::kUnicode},
        {"UNICODE-big-endian", Encoding::kUnicode},
        {"UTF8", Encoding::kUtf8},
        {"UTF7", Encoding::kUtf7},
        {"GBK", Encoding::kGbk},
    };
    return names;
}

// The list sorts as a Chinese user sees it, which is the byte order of the
// texts in GB; our texts are UTF-8, so compare their GB form.
std::string GbSortKey(const std::string& text) {
    iconv_t cd = iconv_open("GBK", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return text;
    }
    std::string key(text.size() * 2, '\0');
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    char* out = key.data();
    std::size_t outLeft = key.size();
    const std::size_t status = iconv(cd, &in, &inLeft, &out, &outLeft);
    iconv_close(cd);
    if (status == static_cast<std::size_t>(-1)) {
        return text;
    }
    key.resize(key.size() - outLeft);
    return key;
}

bool GbLess(const std::string& a, const std::string& b) {
    return GbSortKey(a) < GbSortKey(b);
}

// What the success message adds when the conversion replaced input or read
// it in the order of its byte-order mark: a line each, or nothing.
std::string ConversionNotes(const TextFaults& faults, const std::string& operation) {
    const std::size_t arrow = operation.find("-->");
    const std::string target = arrow == std::string::npos ? operation : operation.substr(arrow + 3);
    std::string notes;
    if (faults.orderFromMark != TextFaults::MarkOrder::kAsAsked) {
        notes +=
            std::string("\r\n") + Message::kReadInMarkOrder +
            (faults.orderFromMark == TextFaults::MarkOrder::kBigEndian ? "UNICODE-big-endian"
                                                                       : "UNICODE-little-endian") +
            Message::kReadInMarkOrderRest;
    }
    if (faults.Any()) {
        std::string line;
        if (faults.malformed != 0) {
            line = Message::kMalformedCount + std::to_string(faults.malformed) +
                   Message::kMalformedRest;
        }
        if (faults.unmappable != 0) {
            line += faults.malformed != 0 ? Message::kUnmappableAfterMalformed
                                          : Message::kUnmappableCount;
            line += std::to_string(faults.unmappable) + Message::kUnmappableIn + target +
                    Message::kUnmappableRest;
        }
        notes += "\r\n" + line + Message::kFaultsReplaced;
    }
    return notes;
}

std::string ToUpper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](char c) {
        return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    });
    return text;
}

} // namespace

const std::vector<std::string>& CVarniskDlgLogic::Operations() {
    static const std::vector<std::string> operations = {
        "GB-->BIG5",
        "GBK-->BIG5",
        "GB-->UTF8",
        "GBK-->UNICODE-little-endian",
        "UNICODE-little-endian-->GBK",
        "UNICODE-big-endian-->GBK",
        "UTF7-->UNICODE-little-endian",
        "UTF8-->UNICODE-little-endian",
        "HZ-->GB",
        "GB-->拼音",
        "GB-->字体拆分",
    };
    return operations;
}

std::vector<std::string> CVarniskDlgLogic::SortedOperations() {
    std::vector<std::string> sorted = Operations();
    std::stable_sort(sorted.begin(), sorted.end(), GbLess);
    return sorted;
}

void CVarniskDlgLogic::OnInitDialog() {
    m_platform.StringsToFields(m_inputPath, m_hexText);
    m_platform.AddAboutEntry(DialogText::kAboutMenuEntry);
    g_startupFolder = m_platform.CurrentFolder();
    for (const auto& [name, code] : Names()) {
        m_codeByName.emplace(name, code);
    }
    for (const std::string& operation : Operations()) {
        const auto place =
            std::upper_bound(m_listEntries.begin(), m_listEntries.end(), operation, GbLess);
        const int index = static_cast<int>(place - m_listEntries.begin());
        m_listEntries.insert(place, operation);
        m_platform.InsertOperation(index, operation);
    }
    m_platform.SelectOperation(0);
    OnClearResults();
}

void CVarniskDlgLogic::OnClearResults() {
    m_platform.Navigate("about:blank");
    m_hexText.clear();
    m_platform.StringsToFields(m_inputPath, m_hexText);
}

void CVarniskDlgLogic::OnBrowse() {
    std::optional<std::string> chosen = m_platform.ChooseInputFile();
    if (!chosen) {
        return;
    }
    m_inputPath = *chosen;
    m_platform.StringsToFields(m_inputPath, m_hexText);
}

void CVarniskDlgLogic::OnFileDropped(const std::string& path) {
    m_inputPath = path;
    m_platform.StringsToFields(m_inputPath, m_hexText);
}

void CVarniskDlgLogic::OnAbout() {
    m_platform.RunAboutBox();
}

bool CVarniskDlgLogic::OnSysCommand(unsigned id) {
    if ((id & 0xFFF0u) == 16u) {
        OnAbout();
        return true;
    }
    return false;
}

void CVarniskDlgLogic::OnExit() {
    CMorvane::DestroyInstance();
    m_platform.EndDialog();
}

std::int32_t CVarniskDlgLogic::ParseOperation() {
    const std::string operation = m_platform.CurrentOperation();
    const std::size_t p = operation.find('>');
    std::string source = operation;
    std::string target = operation;
    if (p != std::string::npos) {
        if (p >= 2) {
            source = operation.substr(0, p - 2);
        }
        target = operation.substr(p + 1);
    }
    // operator[] adds a name it does not hold with code 0, which stays.
    m_sourceCode = m_codeByName[source];
    m_targetCode = m_codeByName[target];
    return operation == kLittleEndianToGbk ? 0 : 1;
}

ConversionOutcome CVarniskDlgLogic::OnStartConversion() {
    m_platform.FieldsToStrings(m_inputPath, m_hexText);
    m_platform.SetCurrentFolder(g_startupFolder);
    OnClearResults();

    if (m_inputPath.empty() || !IsReadableFile(m_inputPath.c_str())) {
        m_platform.ShowMessage(MessageKind::Error, Message::kInvalidPath);
        return ConversionOutcome::InvalidPath;
    }
    ParseOperation();
    const OperationInfo* operation = FindOperation(m_platform.CurrentOperation());
    std::string reason = "no converter serves this conversion";
    ConversionRequest request;
    if (operation != nullptr) {
        request.stages = PlanOperation(*operation, &reason);
    }
    if (request.stages.empty()) {
        m_platform.ShowMessage(MessageKind::Error,
                               std::string(Message::kConversionFailed) + "\r\n" + reason);
        return ConversionOutcome::ConversionFailed;
    }

    const std::filesystem::path outputPath = m_options.outputPath.empty()
                                                 ? std::filesystem::path(m_inputPath + ".txt")
                                                 : m_options.outputPath;
    request.input = m_inputPath;
    request.output = outputPath.string();
    request.progress = m_options.progress;
    request.cancel = m_options.cancel;

    const std::size_t hexLimit = m_options.hexViewLimit != 0 ? m_options.hexViewLimit : SIZE_MAX;
    CHexViewSink hexView(m_options.renderHexView ? hexLimit : 0);
    request.observers.push_back(&hexView);
    CResultPageWriter page(m_targetCode);
    const std::filesystem::path pagePath = g_startupFolder / "result.htm";
    bool pageOpen = false;
    if (m_options.writePage) {
        std::string pageError;
        pageOpen = page.Open(pagePath, FilesOfConversion(m_inputPath, outputPath), &pageError);
        if (pageOpen) {
            request.observers.push_back(&page);
        }
    }

    const ConversionReport report = RunConversion(request);
    switch (report.outcome) {
    case ConversionReport::Outcome::kConverted:
        break;
    case ConversionReport::Outcome::kInputUnreadable:
        m_platform.ShowMessage(MessageKind::Error, Message::kInvalidPath);
        return ConversionOutcome::InvalidPath;
    case ConversionReport::Outcome::kCancelled:
        return ConversionOutcome::Cancelled;
    default:
        if (report.failedFile == request.output) {
            m_platform.ShowMessage(MessageKind::Error,
                                   std::string(report.outputOpened ? Message::kCannotWriteOutput
                                                                   : Message::kCannotOpenOutput) +
                                       "\r\n" + report.reason);
            return ConversionOutcome::OutputFailed;
        }
        m_platform.ShowMessage(MessageKind::Error,
                               std::string(Message::kConversionFailed) + "\r\n" + report.reason);
        return ConversionOutcome::ConversionFailed;
    }

    m_platform.ShowMessage(MessageKind::Information,
                           std::string(Message::kConvertedPrefix) + outputPath.string() +
                               ConversionNotes(report.faults, operation->text));

    if (m_options.renderHexView) {
        const std::vector<unsigned char>& kept = hexView.Kept();
        m_hexText = ToUpper(FormatHexView(kept.data(), kept.size()));
        if (hexView.Total() > kept.size()) {
            m_hexText = std::string(Message::kHexPreviewShown) + std::to_string(kept.size()) +
                        Message::kHexPreviewOf + std::to_string(hexView.Total()) +
                        Message::kHexPreviewRest + m_hexText;
        }
    }
    m_platform.StringsToFields(m_inputPath, m_hexText);

    if (m_options.writePage) {
        std::string pageError;
        if (pageOpen && page.Finish(&pageError)) {
            m_platform.Navigate(FileAddress(pagePath));
        } else {
            m_platform.ShowMessage(MessageKind::Error, Message::kCannotWritePage);
            return ConversionOutcome::PageFailed;
        }
    }
    return ConversionOutcome::Converted;
}

bool IsReadableFile(const char* path) {
    if (path == nullptr) {
        return false;
    }
    // Without waiting: opening a FIFO for reading would wait for a writer.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat status {};
    const bool folder = ::fstat(fd, &status) != 0 || S_ISDIR(status.st_mode);
    ::close(fd);
    return !folder;
}

std::vector<FileIdentity> FilesOfConversion(const std::filesystem::path& input,
                                            const std::filesystem::path& output) {
    std::vector<FileIdentity> files;
    for (const std::filesystem::path& path : {input, output}) {
        struct stat status {};
        if (::stat(path.c_str(), &status) == 0) {
            files.push_back({status.st_dev, status.st_ino, S_ISREG(status.st_mode)});
        }
    }
    return files;
}

std::string FileAddress(const std::filesystem::path& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const std::string absolute = std::filesystem::absolute(path).lexically_normal().string();
    std::string address = "file://";
    for (const char c : absolute) {
        const auto b = static_cast<unsigned char>(c);
        const bool plain = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') ||
                           (b >= '0' && b <= '9') || b == '-' || b == '.' || b == '_' || b == '~' ||
                           b == '/';
        if (plain) {
            address += c;
        } else {
            address += '%';
            address += kHex[b >> 4];
            address += kHex[b & 0x0F];
        }
    }
    return address;
}
