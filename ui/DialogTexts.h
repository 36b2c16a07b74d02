// The front end's own texts, shared by the window and the command line.
// Encoded as UTF-8.
#pragma once

namespace DialogText {
inline constexpr const char* kCaption = "Varnisk";
inline constexpr const char* kStart = "开始转换";
inline constexpr const char* kExit = "退出";
inline constexpr const char* kBrowse = "...";
inline constexpr const char* kInputLabel = "输入数据";
inline constexpr const char* kOperationLabel = "转换操作";
inline constexpr const char* kPageLabel = "文本输出结果";
inline constexpr const char* kClear = "清除结果";
inline constexpr const char* kHexLabel = "16进制输出结果";
inline constexpr const char* kAbout = "关于";
// Ours: stops the conversion under way.
inline constexpr const char* kCancel = "取消";
inline constexpr const char* kAboutMenuEntry = "关于 Varnisk(&A)...";
inline constexpr const char* kAboutCaption = "关于 Varnisk";
inline constexpr const char* kAboutVersion = "VarniskDemo Version 1.0";
inline constexpr const char* kAboutOk = "确定";
inline constexpr const char* kFileFilter = "All Files (*.*)";
} // namespace DialogText

namespace Message {
inline constexpr const char* kInvalidPath = "无效的文件路径，请检查！";
inline constexpr const char* kConversionFailed = "编码转换失败！";
inline constexpr const char* kCannotOpenOutput = "无法打开输出文件，请检查！";
// Followed by the output path.
inline constexpr const char* kConvertedPrefix = "编码转换成功，请查看输出文件：\r\n";
// Ours: the 32-bit interfaces of the engine cannot take such a file whole.
inline constexpr const char* kFileTooLarge = "文件太大，无法转换！";
// Ours: a write to the output file failed (a full disk, say); the target is
// left as it was.
inline constexpr const char* kCannotWriteOutput = "无法写入输出文件，请检查！";
// Ours: the result page could not be written.
inline constexpr const char* kCannotWritePage = "无法写入结果页面 result.htm！";
// Ours: the head of a shortened hex view, "仅显示前 N 字节（共 M 字节）…".
inline constexpr const char* kHexPreviewShown = "仅显示前 ";
inline constexpr const char* kHexPreviewOf = " 字节（共 ";
inline constexpr const char* kHexPreviewRest = " 字节），完整结果见输出文件。\r\n";
// Ours: a line under the success message when input became substitutes,
// "输入中有 N 处无效字节序列，另有 M 个字符无法用 BIG5 表示，已替换为替代字符。";
// either part stands alone when the other count is 0 ("有 M 个字符…").
inline constexpr const char* kMalformedCount = "输入中有 ";
inline constexpr const char* kMalformedRest = " 处无效字节序列";
inline constexpr const char* kUnmappableAfterMalformed = "，另有 ";
inline constexpr const char* kUnmappableCount = "有 ";
inline constexpr const char* kUnmappableIn = " 个字符无法用 ";
inline constexpr const char* kUnmappableRest = " 表示";
inline constexpr const char* kFaultsReplaced = "，已替换为替代字符。";
// Ours: a line under the success message when the text's byte-order mark
// overruled the operation's byte order, followed by the order it was read in.
inline constexpr const char* kReadInMarkOrder =
    "文件开头的字节顺序标记与所选操作不符，已按标记读作 ";
inline constexpr const char* kReadInMarkOrderRest = "。";
// Ours: the head of a shortened page, "结果页面共 M 字节，仅显示前 N 字节…".
inline constexpr const char* kPagePreviewTotal = "结果页面共 ";
inline constexpr const char* kPagePreviewShown = " 字节，仅显示前 ";
inline constexpr const char* kPagePreviewRest = " 字节，完整内容见 ";
// Ours: the summary after several files, "编码转换完成：共 N 个文件，成功 M
// 个，失败 F 个。", then where the outputs are or which files failed and why,
// one "path：reason" a line.
inline constexpr const char* kBatchTotal = "编码转换完成：共 ";
inline constexpr const char* kBatchConverted = " 个文件，成功 ";
inline constexpr const char* kBatchFailed = " 个，失败 ";
inline constexpr const char* kBatchEnd = " 个。";
inline constexpr const char* kBatchOutputs = "\r\n输出文件在输入文件旁，文件名后加 .txt。";
inline constexpr const char* kBatchFailedHead = "\r\n转换失败的文件：";
inline constexpr const char* kBatchReason = "：";
} // namespace Message
