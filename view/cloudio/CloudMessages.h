// Texts the cloud import and export show; shared by the readers, the writers and their tests.
#pragma once

namespace cloudio::msg {

inline constexpr const char* kLoadFailed = "点群ファイルの読み込みに失敗しました";
inline constexpr const char* kMeshLoadFailed = "メッシュファイルの読み込みに失敗しました";
inline constexpr const char* kFieldsMissing = "ファイル内に必要な項目が見つからないため、読み込みを中断します";
inline constexpr const char* kSaveDone = "点群ファイルの保存が完了しました";
inline constexpr const char* kSaveFailed = "点群ファイルの保存に失敗しました";
inline constexpr const char* kNoCloud = "点群がありません";
// Asked (after the path) when a save cannot keep the dense step's rows of the points.
inline constexpr const char* kRowsNotKept =
    "このファイルは読み込んだ後に変更されたため、メッシュ作成に必要な点の法線と視点リストを残して保存できません。\n"
    "法線と視点リストのない点群で上書きしますか?\n"
    "「いいえ」ではこのファイルを変更しません。";
inline constexpr const char* kNoPickedPoints = "指定点がありません。";
inline constexpr const char* kCsvDone = "書出しが完了しました。\n";           // followed by the path
inline constexpr const char* kCsvFailed = "書出しに失敗しました。\n";         // followed by the path
inline constexpr const char* kClipboardDone =
    "クリップボードに指定点の座標をコピーしました。\n※ 測地座標系であることに留意してください。";
inline constexpr const char* kClipboardFailed = "Cannot open the Clipboard";

}  // namespace cloudio::msg
