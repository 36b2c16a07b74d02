#include "ui/VarniskDlgLogic.h"

#include "support/Tool.h"
#include "ui/DialogTexts.h"
#include "ui/ResultRendering.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iconv.h>
#include <system_error>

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

std::string ToUpper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](char c) {
        return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    });
    return text;
}

mode_t NewFileMode(const std::filesystem::path& target) {
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        return existing.st_mode & 07777;
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

bool WriteAll(int fd, const unsigned char* data, std::size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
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
    const std::int32_t bigEndian = ParseOperation();

    std::error_code sizeError;
    const std::uintmax_t fileSize = std::filesystem::file_size(m_inputPath, sizeError);
    if (!sizeError && fileSize > static_cast<std::uintmax_t>(kLargestReadableFile)) {
        m_platform.ShowMessage(MessageKind::Error, Message::kFileTooLarge);
        return ConversionOutcome::FileTooLarge;
    }

    std::int32_t size = 0;
    unsigned char* buffer = nullptr;
    CTool::BuffReadAllFile(m_inputPath.c_str(), &size, &buffer);

    ConvertResult result;
    std::int32_t status = -1;
    if (CMorvane* engine = CMorvane::GetInstance(); engine != nullptr) {
        ConvertState state;
        state.bigEndian = bigEndian;
        status = engine->Convert(m_sourceCode, m_targetCode, buffer, size, &result, &state);
    }
    CTool::BuffFree(buffer);

    if (status < 0) {
        m_platform.ShowMessage(MessageKind::Error, Message::kConversionFailed);
        return ConversionOutcome::ConversionFailed;
    }

    const std::filesystem::path outputPath = m_options.outputPath.empty()
                                                 ? std::filesystem::path(m_inputPath + ".txt")
                                                 : m_options.outputPath;
    const bool outputWritten = WriteOutputFile(result, outputPath);
    if (outputWritten) {
        m_platform.ShowMessage(MessageKind::Information,
                               std::string(Message::kConvertedPrefix) + outputPath.string());
    }

    if (m_options.renderHexView) {
        const std::size_t total = ResultLength(result);
        const std::size_t limit = m_options.hexViewLimit;
        if (limit != 0 && total > limit) {
            m_hexText = std::string(Message::kHexPreviewShown) + std::to_string(limit) +
                        Message::kHexPreviewOf + std::to_string(total) + Message::kHexPreviewRest +
                        ToUpper(FormatHexView(result, limit));
        } else {
            m_hexText = ToUpper(FormatHexView(result));
        }
    }
    m_platform.StringsToFields(m_inputPath, m_hexText);

    bool pageWritten = true;
    if (m_options.writePage) {
        const std::filesystem::path pagePath = g_startupFolder / "result.htm";
        pageWritten = WritePageFile(result, m_targetCode, pagePath);
        if (pageWritten) {
            m_platform.Navigate(FileAddress(pagePath));
        } else {
            m_platform.ShowMessage(MessageKind::Error, Message::kCannotWritePage);
        }
    }

    if (!outputWritten) {
        return ConversionOutcome::OutputFailed;
    }
    return pageWritten ? ConversionOutcome::Converted : ConversionOutcome::PageFailed;
}

bool CVarniskDlgLogic::WriteOutputFile(const ConvertResult& result,
                                       const std::filesystem::path& outputPath) {
    // Beside the target, so the rename stays within one file system; a short
    // name of its own, so a target name near the length limit still works.
    std::string temporary = (outputPath.parent_path() / ".varnisk-XXXXXX").string();
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        m_platform.ShowMessage(MessageKind::Error, Message::kCannotOpenOutput);
        return false;
    }
    bool ok = ::fchmod(fd, NewFileMode(outputPath)) == 0;
    for (std::int32_t i = 0; ok && i < result.count && result.items != nullptr; ++i) {
        const ResultItem& item = result.items[i];
        if (item.length > 0 && item.data != nullptr) {
            ok = WriteAll(fd, item.data, static_cast<std::size_t>(item.length));
        }
    }
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(temporary.c_str(), outputPath.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
        m_platform.ShowMessage(MessageKind::Error, Message::kCannotWriteOutput);
    }
    return ok;
}

bool IsReadableFile(const char* path) {
    if (path == nullptr) {
        return false;
    }
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        return false;
    }
    std::ifstream stream(path);
    return stream.good();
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
