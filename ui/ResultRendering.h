// The converted bytes as a hex dump, as an HTML page body and as the page file.
// All texts are byte strings; every item of a result is taken in order as one
// stream of bytes.
#pragma once

#include "engine/Morvane.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

// Two lower-case hex digits and a space per byte, "\r\n" after every 20th;
// only the first maxBytes bytes when given.
std::string FormatHexView(const ConvertResult& result, std::size_t maxBytes = SIZE_MAX);

// The number of bytes in all items.
std::size_t ResultLength(const ConvertResult& result);

// A UNICODE target (5) gives one decimal numeric reference per little-endian
// 16-bit unit (a last odd byte is dropped). Every other target gives the bytes
// themselves with each zero byte turned into a line feed and '&', '<' and '>'
// written as references, so converted text never becomes live markup; those
// bytes are never trail bytes of GBK, BIG5 or UTF-8, so this is safe in every
// charset the page declares.
std::string BuildPageBody(const ConvertResult& result, EncodingCode target);

// The page's charset label for a target code; "" for codes without one.
const char* CharsetForCode(EncodingCode target);

// The whole page: markup declaring the charset around the body.
std::string ComposeResultPage(const std::string& body, EncodingCode target);

// Writes ComposeResultPage(body, target) to pagePath without building it in
// memory; false when the file was not written in full.
bool WritePageFile(const std::string& body, EncodingCode target,
                   const std::filesystem::path& pagePath);
// The same page for BuildPageBody(result, target), written as it is built.
bool WritePageFile(const ConvertResult& result, EncodingCode target,
                   const std::filesystem::path& pagePath);

// Writes ComposeResultPage(body, target) to pagePath and returns the page text.
// *written (when given) tells whether the file was written in full.
std::string WriteResultPage(const std::string& body, EncodingCode target,
                            const std::filesystem::path& pagePath, bool* written = nullptr);
