#include "converters/GbToPinyin.h"

#include <limits>
#include <new>
#include <string>

CGbToPinyin::~CGbToPinyin() {
    delete m_table;
    m_table = nullptr;
}

std::int32_t CGbToPinyin::Load(const char* folder) {
    return LoadTable(folder, "pinyintable.txt");
}

std::int32_t CGbToPinyin::LoadTable(const char* folder, const char* fileName) {
    delete m_table;
    m_table = nullptr;
    const std::string path = std::string(folder != nullptr ? folder : "") + fileName;
    m_table = new (std::nothrow) CPhraseTable(path.c_str());
    return m_table != nullptr ? 0 : -1;
}

std::int32_t CGbToPinyin::Convert(const unsigned char* input, std::int32_t length,
                                  OutputCallback callback, void* userData, ConvertState* state) {
    if (length < 0 || (input == nullptr && length > 0) || m_table == nullptr) {
        state->pending = length;
        return -1;
    }
    // The output is as long as the translation makes it: a fixed multiple of
    // the input would overflow for large inputs and cut long values short.
    // CollectOutput adds one byte, so the limit keeps length + 1 in 32 bits.
    PhraseOutput output;
    output.limit = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) - 1;
    output.expected = 2 * static_cast<std::size_t>(length) + 64;
    if (!m_table->Translate(input, length, &output)) {
        state->pending = length;
        return -1;
    }
    state->pending = 0;
    static const unsigned char kNothing = 0;
    callback(output.data != nullptr ? output.data : &kNothing,
             static_cast<std::int32_t>(output.length), 0, userData);
    return 0;
}
