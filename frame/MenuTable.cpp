/*
 * Holds the frame's main menu, its toolbar "標準", its keyboard shortcuts and the status-bar prompts
 * as function-local static tables that are built on the first call and handed out by const
 * reference, so the references stay valid for the rest of the run. Menu entries with id 0 are
 * separators, and the negative ids mark places that the frame fills itself. CommandPrompt and
 * CommandTooltip read one shared string per command and split it at its first line break.
 */
#include "frame/MenuTable.h"

#include "frame/CommandIds.h"

#include <map>

const std::vector<MenuDef>& MainMenu()
{
    // The text after a tab only shows a key in the menu. Each one shown here (Ctrl+N, Ctrl+O,
    // Ctrl+S, Ctrl+L, Ctrl+M, Ctrl+0) matches the key that Accelerators binds to the same command,
    // so a change to one table needs the same change in the other.
    static const std::vector<MenuDef> menu = {
        {"ファイル(&F)",
         {{cmd::FileNew, "新規作成(&N)\tCtrl+N"},
          {cmd::FileOpen, "開く(&O)...\tCtrl+O"},
          {0, ""},
          {cmd::FileSave, "上書き保存(&S)\tCtrl+S"},
          {cmd::FileSaveAs, "名前を付けて保存(&A)..."},
          {0, ""},
          {cmd::OpenPointCloud, "点群データを開く(&L)...\tCtrl+L"},
          {cmd::SavePointCloud, "点群データを保存"},
          {0, ""},
          {cmd::OpenMesh, "メッシュデータを開く(&M)...\tCtrl+M"},
          {0, ""},
          {cmd::SaveViewImage, "3Dビューを画像ファイル保存"},
          {cmd::SaveOrthoTiff, "オルソtiff保存"},
          {cmd::SavePointsCsv, "指定点の座標をCSVに保存"},
          {0, ""},
          {-1, "最近使ったファイル"},
          {0, ""},
          {cmd::AppExit, "アプリケーションの終了(&X)"}}},
        {"編集(&E)",
         {{cmd::GcpAddDelete, "GCP 追加/削除"},
          {cmd::GcpEditor, "GCP 座標設定"},
          {0, ""},
          {cmd::DetectArMarkers, "GCP自動検出（ARマーカー）"},
          {0, ""},
          {cmd::DeleteAllGcps, "全てのGCPを削除"},
          {0, ""},
          {cmd::AddPhoto, "写真を追加"},
          {cmd::RemovePhoto, "写真をリストから除外"},
          {0, ""},
          {cmd::DeletePoints, "点群を削除"},
          {0, ""},
          {cmd::CopyPointsToClipboard, "指定点座標をクリップボードに転送"}}},
        {"表示(&V)",
         {{cmd::PhotoMode2D, "２D写真モード"},
          {cmd::CloudMode3D, "３D点群モード"},
          {0, ""},
          {cmd::ResetImageView, "画像表示リセット\tCtrl+0"},
          {cmd::ResetCamera, "３D視点をリセット"},
          {0, ""},
          {-2, "ツール バーとドッキング ウィンドウ(&T)"},
          {cmd::ViewStatusBar, "ステータス バー(&S)"},
          {cmd::Settings, "設定"}}},
        {"ヘルプ(&H)",
         {{cmd::HelpManual, "取り扱い説明 PDF"},
          {0, ""},
          {cmd::AppAbout, "バージョン情報 Tovak(&A)..."}}},
    };
    return menu;
}

const std::vector<int>& MainToolbar()
{
    // Every non-zero id here has its own case in ToolbarIcon. A new toolbar id needs a case there
    // too, or its button gets an empty icon.
    static const std::vector<int> bar = {
        cmd::FileNew, cmd::FileOpen, cmd::FileSave, 0,
        cmd::SelectPhotos, cmd::GcpAddDelete, cmd::GcpEditor, 0,
        cmd::StartCalculation, 0,
        cmd::ShowGcp3D, cmd::ShowCameras, cmd::ShowPointCoordinates, cmd::ShowDistance, 0,
        cmd::DeletePoints, 0,
        cmd::CreateSection, cmd::CreateCrossSections, 0,
        cmd::AppAbout};
    return bar;
}

const std::vector<ShortcutDef>& Accelerators()
{
    // A command may have more than one key: EditUndo, EditCut, EditCopy and EditPaste each have
    // two. Some commands bound here, such as FilePrint and NextPane, have no menu entry at all.
    static const std::vector<ShortcutDef> keys = {
        {"Ctrl+N", cmd::FileNew},       {"Ctrl+O", cmd::FileOpen},
        {"Ctrl+S", cmd::FileSave},      {"Ctrl+P", cmd::FilePrint},
        {"Ctrl+Z", cmd::EditUndo},      {"Alt+Backspace", cmd::EditUndo},
        {"Ctrl+X", cmd::EditCut},       {"Shift+Del", cmd::EditCut},
        {"Ctrl+C", cmd::EditCopy},      {"Ctrl+Ins", cmd::EditCopy},
        {"Ctrl+V", cmd::EditPaste},     {"Shift+Ins", cmd::EditPaste},
        {"Ctrl+0", cmd::ResetImageView}, {"F6", cmd::NextPane},
        {"Shift+F6", cmd::PrevPane},    {"Ctrl+L", cmd::OpenPointCloud},
        {"Ctrl+M", cmd::OpenMesh},
    };
    return keys;
}

namespace {
// Prompt, then after the line break the tooltip.
const std::map<int, std::string>& PromptStrings()
{
    // Entries with no '\n', such as OpenFolder or DetectArMarkers, serve whole as both the prompt
    // and the tooltip. The '\r' breaks inside the CreateSection and CreateCrossSections prompts do
    // not split anything, because only '\n' is searched for.
    static const std::map<int, std::string> strings = {
        {cmd::StartCalculation, "計算を開始します\n計算開始"},
        {cmd::SelectPhotos, "写真選択とプロジェクト設定\n写真選択"},
        {cmd::GcpEditor, "GCP 座標設定を行います\nGCP 座標設定"},
        {cmd::GcpAddDelete, "GCP追加と削除を行います [Shift]キー+クリックで削除できます\nGCP 追加/削除"},
        {cmd::ShowPointCoordinates, "指定点の座標を表示します\n指定点の座標表示"},
        {cmd::ShowDistance, "２点間の距離を表示します\n距離表示"},
        {cmd::ShowGcp3D, "GCPの位置を３Dに表示します\nGCPを３Dに表示"},
        {cmd::DeletePoints, "点群を囲って削除します\n点群削除"},
        {cmd::CreateSection,
         "断面図を作成します。\r[Shift]キー+左クリックで点指定\r右クリックで戻る\r[Enter]キーで確定\n断面図作成"},
        {cmd::OpenFolder, "フォルダを開く"},
        {cmd::ShowCameras, "カメラの位置を３Dに表示します\nカメラ位置を３Dに表示"},
        {cmd::AddPhoto, "写真を追加します\n写真を追加します"},
        {cmd::RemovePhoto, "写真をリストから除外します\n写真を除外します"},
        {cmd::CreateCrossSections,
         "横断図を作成します。\r[Shift]キー+左クリックで点指定\r右クリックで戻る\r[Enter]キーで確定\n横断図作成"},
        {cmd::DetectArMarkers, "ARマーカーによるGCP自動検出"},
        {cmd::ResetImageView, "GCPにパン"},
        // The framework's own commands.
        {cmd::FileNew, "新規にドキュメントを作成します\n新規作成"},
        {cmd::FileOpen, "既存のドキュメントを開きます\n開く"},
        {cmd::FileSave, "アクティブなドキュメントを上書きして保存します\n上書き保存"},
        {cmd::FileSaveAs, "アクティブなドキュメントを新しい名前で保存します\n名前を付けて保存"},
        {cmd::AppAbout, "プログラム情報、バージョン、著作権を表示します\nバージョン情報"},
        {cmd::AppExit, "アプリケーションを終了し、ドキュメントの保存を指示します\n終了"},
    };
    return strings;
}
}  // namespace

std::string CommandPrompt(int id)
{
    // An id that is not in the table gets an empty prompt rather than an error.
    auto it = PromptStrings().find(id);
    if (it == PromptStrings().end())
        return std::string();
    // find returns npos when there is no '\n', and substr(0, npos) keeps the whole string. For
    // "計算を開始します\n計算開始" the prompt is "計算を開始します".
    return it->second.substr(0, it->second.find('\n'));
}

std::string CommandTooltip(int id)
{
    auto it = PromptStrings().find(id);
    if (it == PromptStrings().end())
        return std::string();
    std::size_t nl = it->second.find('\n');
    // The part after the break becomes the tooltip, so "計算を開始します\n計算開始" yields "計算開始". With no
    // break, the whole string is the tooltip, just as it is the prompt.
    return nl == std::string::npos ? it->second : it->second.substr(nl + 1);
}
