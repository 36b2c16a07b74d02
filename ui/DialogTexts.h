// The dialog's texts, as its window and its messages show them. Encoded as
// UTF-8.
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
// stops the conversion under way.
inline constexpr const char* kCancel = "取消";
inline constexpr const char* kAboutMenuEntry = "关于 Varnisk(&A)...";
inline constexpr const char* kAboutCaption = "关于 Varnisk";
inline constexpr const char* kAboutVersion = "VarniskDemo Version 1.0";
inline constexpr const char* kAboutOk = "确定";
// In Chinese like the rest of the file chooser, whose texts are Qt's.
inline constexpr const char* kFileFilter = "所有文件 (*.*)";
// the caption of the chooser of another output folder.
inline constexpr const char* kOutputFolderCaption = "选择输出文件夹";
} // namespace DialogText

namespace Message {
inline constexpr const char* kInvalidPath = "无效的文件路径，请检查！";
inline constexpr const char* kConversionFailed = "编码转换失败！";
// Followed, on a line of their own, by the output path, "：" and the
// system's reason.
inline constexpr const char* kCannotOpenOutput = "无法打开输出文件，请检查！";
// Followed by the output path.
inline constexpr const char* kConvertedPrefix = "编码转换成功，请查看输出文件：\r\n";
// the 32-bit interfaces of the engine cannot take such a file whole.
inline constexpr const char* kFileTooLarge = "文件太大，无法转换！";
// a write to the output file failed (a full disk, say); the target is
// left as it was. Followed as kCannotOpenOutput is.
inline constexpr const char* kCannotWriteOutput = "无法写入输出文件，请检查！";
// the result page could not be written.
inline constexpr const char* kCannotWritePage = "无法写入结果页面 result.htm！";
// the head of a shortened hex view, "仅显示前 N 字节（共 M 字节）…".
inline constexpr const char* kHexPreviewShown = "仅显示前 ";
inline constexpr const char* kHexPreviewOf = " 字节（共 ";
inline constexpr const char* kHexPreviewRest = " 字节），完整结果见输出文件。\r\n";
// instead of kConvertedPrefix when input became substitutes.
inline constexpr const char* kConvertedWithSubstitutesPrefix =
    "转换完成，但有替换字符，请查看输出文件：\r\n";
// a line under the success message when input became substitutes,
// "输入中有 N 处无效字节序列（首处偏移 X），另有 M 个字符无法用 BIG5 表示（首个偏移
// Y），已替换为替代字符。"; either part stands alone when the other count is 0
// ("有 M 个字符…"). Offsets count bytes of the input from 0.
inline constexpr const char* kMalformedCount = "输入中有 ";
inline constexpr const char* kMalformedRest = " 处无效字节序列";
inline constexpr const char* kFirstMalformedAt = "（首处偏移 ";
inline constexpr const char* kUnmappableAfterMalformed = "，另有 ";
inline constexpr const char* kUnmappableCount = "有 ";
inline constexpr const char* kUnmappableIn = " 个字符无法用 ";
inline constexpr const char* kUnmappableRest = " 表示";
inline constexpr const char* kFirstUnmappableAt = "（首个偏移 ";
inline constexpr const char* kFirstAtRest = "）";
inline constexpr const char* kFaultsReplaced = "，已替换为替代字符。";
// a line under the success message when the text's byte-order mark
// overruled the operation's byte order, followed by the order it was read in.
inline constexpr const char* kReadInMarkOrder =
    "文件开头的字节顺序标记与所选操作不符，已按标记读作 ";
inline constexpr const char* kReadInMarkOrderRest = "。";
// the head of a shortened page, "结果页面共 M 字节，仅显示前 N 字节…".
inline constexpr const char* kPagePreviewTotal = "结果页面共 ";
inline constexpr const char* kPagePreviewShown = " 字节，仅显示前 ";
inline constexpr const char* kPagePreviewRest = " 字节，完整内容见 ";
// the summary after several files, "编码转换完成：共 N 个文件，成功 M
// 个，失败 F 个。" (with substitutes in any result, "转换完成，但有替换字符：共 N
// 个文件，成功 M 个（其中 S 个有替换字符），失败 F 个。"), where the outputs are,
// then one line per file: "path：已转换", "path：已转换，" and what the success
// message would add, or "path：失败，" and the reason.
inline constexpr const char* kBatchTotal = "编码转换完成：共 ";
inline constexpr const char* kBatchWithSubstitutesTotal = "转换完成，但有替换字符：共 ";
inline constexpr const char* kBatchConverted = " 个文件，成功 ";
inline constexpr const char* kBatchWithSubstitutes = " 个（其中 ";
inline constexpr const char* kBatchWithSubstitutesRest = " 个有替换字符）";
inline constexpr const char* kBatchFailed = " 个，失败 ";
inline constexpr const char* kBatchFailedAfterSubstitutes = "，失败 ";
inline constexpr const char* kBatchEnd = " 个。";
inline constexpr const char* kBatchOutputs = "\r\n输出文件在输入文件旁，文件名后加 .txt。";
// Followed by the folder chosen for the batch, then kBatchOutputsInRest.
inline constexpr const char* kBatchOutputsIn = "\r\n输出文件在 ";
inline constexpr const char* kBatchOutputsInRest = " 中，文件名后加 .txt。";
inline constexpr const char* kBatchReason = "：";
inline constexpr const char* kBatchFileConverted = "已转换";
inline constexpr const char* kBatchFileNotes = "，";
inline constexpr const char* kBatchFileFailed = "失败，";
// the output of a file is the output of one before it in the batch.
inline constexpr const char* kSameOutputAs = "输出文件与前面的 ";
inline constexpr const char* kSameOutputAsRest = " 相同，未转换";
// after "取消". One file: "转换已取消，原有的输出文件未被改动：" and its
// path, or "转换已取消，没有写入输出文件。" when there was none. Several:
// "转换已取消：共 N 个文件，已转换 M 个，其余未转换。", then "正在转换的 path
// 没有写入，原有的输出文件未被改动。" and a line for each file converted.
inline constexpr const char* kCancelledKept = "转换已取消，原有的输出文件未被改动：\r\n";
inline constexpr const char* kCancelledNothingWritten = "转换已取消，没有写入输出文件。";
inline constexpr const char* kBatchCancelledTotal = "转换已取消：共 ";
inline constexpr const char* kBatchCancelledConverted = " 个文件，已转换 ";
inline constexpr const char* kBatchCancelledEnd = " 个，其余未转换。";
inline constexpr const char* kBatchCancelledFile = "\r\n正在转换的 ";
inline constexpr const char* kBatchCancelledFileRest = " 没有写入，原有的输出文件未被改动。";
// asked before existing results are replaced, with one path a line
// and, beyond kListedFiles of them, "……另有 N 个".
inline constexpr const char* kReplaceQuestion = "以下输出文件已存在，转换会替换它们：";
inline constexpr const char* kMoreFiles = "\r\n……另有 ";
inline constexpr const char* kMoreFilesRest = " 个";
inline constexpr const char* kReplaceQuestionEnd = "\r\n要替换吗？";
inline constexpr const char* kAnswerReplace = "替换";
inline constexpr const char* kAnswerAlwaysReplace = "总是替换";
inline constexpr const char* kAnswerChooseFolder = "另选输出文件夹...";
inline constexpr const char* kAnswerCancel = "取消";
// asked when an output folder cannot be written, one "folder：reason"
// a line.
inline constexpr const char* kFolderNotWritable = "无法在以下文件夹中写入输出文件：";
inline constexpr const char* kChooseOtherFolder = "\r\n要为这次转换另选输出文件夹吗？";
} // namespace Message
