/*
 * Supplies the tests with hex and file helpers, a scratch folder, reference conversions by ICU and
 * iconv, and runners for a converter, the engine and a stream. The runners copy what was delivered
 * into plain structs, so a test can compare it after the call is over. ScratchFolder changes the
 * current folder of the whole process, so two of them must not overlap on different threads.
 */
#include "tests/support/TestSupport.h"

#include "converters/GbkCodeSpace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iconv.h>
#include <iterator>
#include <random>
#include <unicode/ucnv.h>

using namespace morvane;

Bytes ToBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

Bytes FromHex(const std::string& hex) {
    Bytes bytes;
    // Each step covers two digits and one separator: "41 0A FF" has 8 characters and is read at 0,
    // 3 and 6. A single digit left at the end is ignored, and text that is not hex makes stoul
    // throw.
    for (std::size_t i = 0; i + 2 <= hex.size(); i += 3) {
        bytes.push_back(static_cast<unsigned char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

std::string ToHex(const Bytes& bytes) {
    std::string hex;
    // Room for two digits, the space and the terminating zero.
    char cell[4];
    for (unsigned char b : bytes) {
        std::snprintf(cell, sizeof cell, "%02X ", b);
        hex += cell;
    }
    if (!hex.empty()) {
        hex.pop_back();
    }
    return hex;
}

ScratchFolder::ScratchFolder() : m_previous(std::filesystem::current_path()) {
    std::random_device seed;
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    // create_directory returns false when the name is already taken, which draws another number;
    // other errors throw.
    do {
        m_path = base / ("varnisk-test-" + std::to_string(seed()));
    } while (!std::filesystem::create_directory(m_path));
    std::filesystem::current_path(m_path);
}

ScratchFolder::~ScratchFolder() {
    // The error_code overloads keep the destructor from throwing. The current folder is restored
    // before the removal, and owner rights are added back in case a test took them from the
    // folder.
    std::error_code error;
    std::filesystem::current_path(m_previous, error);
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, error);
    std::filesystem::remove_all(m_path, error);
}

std::filesystem::path ScratchFolder::Write(const std::string& name, const Bytes& content) const {
    const std::filesystem::path path = m_path / name;
    // Missing subfolders are created, so a name such as "log/x.txt" works at once; an existing
    // file is replaced.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(content.data()),
               static_cast<std::streamsize>(content.size()));
    return path;
}

std::filesystem::path ScratchFolder::Write(const std::string& name,
                                           const std::string& content) const {
    return Write(name, ToBytes(content));
}

// Hands out keys in rising order while walking the code grid, jumping from 0xD7A3 to 0xE000 and
// from 0xF8FF to 0x3400, which also steps over the surrogates. Hangul gives 11172 keys and private
// use 6400; for GBK's 21791 characters the other 4219 come from extension A and end at 0x447A. A
// caller's entry should not use a key from these ranges unless it means to list it twice.
std::string CompletePairList(const std::string& entries) {
    std::string text;
    unsigned key = 0xAC00;
    char line[16];
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
            if (!GbkCodeSpace::HoldsCharacter(lead, trail)) {
                continue;
            }
            // Keys are written with their bytes exchanged.
            std::snprintf(line, sizeof line, "%04x %02x%02x\n",
                          ((key & 0xFF) << 8) | (key >> 8), lead, trail);
            text += line;
            key = key == 0xD7A3 ? 0xE000 : key == 0xF8FF ? 0x3400 : key + 1;
        }
    }
    return text + entries;
}

Bytes ReadFileBytes(const std::filesystem::path& path) {
    // A file that cannot be opened gives no bytes instead of an error, so a missing file and an
    // empty one look the same here.
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string ReadFileText(const std::filesystem::path& path) {
    const Bytes bytes = ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

std::set<std::string> FolderEntries(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

bool IcuConvert(const char* from, const char* to, const Bytes& input, Bytes* output) {
    UErrorCode status = U_ZERO_ERROR;
    // ICU calls do nothing once status holds a failure, and ucnv_close accepts null, so a failed
    // open needs no exit of its own.
    UConverter* source = ucnv_open(from, &status);
    UConverter* target = ucnv_open(to, &status);
    if (U_SUCCESS(status)) {
        // Stop on anything the peer cannot convert rather than substituting.
        ucnv_setToUCallBack(source, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
        ucnv_setFromUCallBack(target, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                              &status);
    }
    output->assign(input.size() * 4 + 16, 0);
    char* outPos = reinterpret_cast<char*>(output->data());
    const char* inPos = reinterpret_cast<const char*>(input.data());
    if (U_SUCCESS(status)) {
        // Through the two converters opened above: ucnv_convert would open its
        // own, with the substituting callbacks.
        ucnv_convertEx(target, source, &outPos, outPos + output->size(), &inPos,
                       inPos + input.size(), nullptr, nullptr, nullptr, nullptr, true, true,
                       &status);
    }
    // Both converters are closed before the status is looked at, so the failure path leaks
    // neither.
    ucnv_close(source);
    ucnv_close(target);
    if (U_FAILURE(status)) {
        output->clear();
        return false;
    }
    output->resize(static_cast<std::size_t>(outPos - reinterpret_cast<char*>(output->data())));
    return true;
}

bool IconvConvert(const char* from, const char* to, const Bytes& input, Bytes* output) {
    // iconv_open takes the target first, the reverse of this function's parameters.
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return false;
    }
    output->assign(input.size() * 4 + 16, 0);
    // iconv's signature wants a non-const pointer, though it only moves the pointer and leaves the
    // input bytes alone.
    char* in = const_cast<char*>(reinterpret_cast<const char*>(input.data()));
    std::size_t inLeft = input.size();
    char* out = reinterpret_cast<char*>(output->data());
    std::size_t outLeft = output->size();
    const std::size_t status = iconv(cd, &in, &inLeft, &out, &outLeft);
    iconv_close(cd);
    // A character cut off at the end of the input also gives -1. A positive result counts inexact
    // conversions and passes as success.
    if (status == static_cast<std::size_t>(-1) || inLeft != 0) {
        output->clear();
        return false;
    }
    output->resize(output->size() - outLeft);
    return true;
}

namespace {

std::int32_t Record(const unsigned char* data, std::int32_t length, std::int32_t pending,
                    void* userData) {
    auto* delivery = static_cast<Delivery*>(userData);
    ++delivery->calls;
    // assign replaces the bytes of an earlier call, so bytes holds the last delivery and calls
    // tells how many there were.
    delivery->bytes.assign(data, data + length);
    delivery->pendingReported = pending;
    return 1;
}

} // namespace

// Empty input goes in as a null pointer with length 0. The state is the caller's own, so its
// pending count can be read after the call.
Delivery RunConverter(CConverter& converter, const Bytes& input, ConvertState* state) {
    Delivery delivery;
    delivery.status =
        converter.Convert(input.empty() ? nullptr : input.data(),
                          static_cast<std::int32_t>(input.size()), Record, &delivery, state);
    return delivery;
}

EngineOutput RunEngine(EncodingCode source, EncodingCode target, const Bytes& input,
                       ConvertState state) {
    EngineOutput output;
    CMorvane* engine = CMorvane::GetInstance();
    if (engine == nullptr) {
        // Marks that there was no engine to ask, as opposed to a status returned by Convert.
        output.status = -100;
        return output;
    }
    ConvertResult result;
    output.status = engine->Convert(source, target, input.empty() ? nullptr : input.data(),
                                    static_cast<std::int32_t>(input.size()), &result, &state);
    output.count = result.count;
    if (result.count == 1 && result.items != nullptr) {
        const ResultItem& item = result.items[0];
        // Kept apart from bytes, which is empty both for null data and for data of length zero.
        output.dataIsNull = item.data == nullptr;
        output.encoding = item.encoding;
        if (item.data != nullptr) {
            output.bytes.assign(item.data, item.data + item.length);
        }
    }
    return output;
}

StreamOutput RunStream(const std::vector<StreamStage>& stages, const Bytes& input,
                       const std::vector<std::size_t>& pieces, std::size_t chunk) {
    CCollectingSink sink;
    CConversionStream stream(stages, sink, chunk);
    std::size_t at = 0;
    std::size_t next = 0;
    while (at < input.size()) {
        // The sizes are used in rotation: 10 bytes with pieces {3, 4} are fed as 3, 4 and 3. At
        // least one size must be above zero, or the loop would not advance.
        std::size_t piece = pieces.empty() ? input.size() : pieces[next++ % pieces.size()];
        piece = std::min(piece, input.size() - at);
        if (!stream.Feed(input.data() + at, piece)) {
            break;
        }
        at += piece;
    }
    // A refused piece leaves at short of the end, so Finish is skipped after a failure; empty
    // input skips the loop and still finishes.
    if (at == input.size()) {
        stream.Finish();
    }
    return {sink.bytes, stream.State(), stream.Faults()};
}

std::vector<std::size_t> RandomPieces(std::uint32_t seed, std::size_t largest) {
    std::mt19937 random(seed);
    // largest must be at least 1, since the range would otherwise be inverted.
    std::uniform_int_distribution<std::size_t> size(1, largest);
    std::vector<std::size_t> pieces(257);
    for (std::size_t& piece : pieces) {
        piece = size(random);
    }
    return pieces;
}
