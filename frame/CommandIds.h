// Command identifiers. Menus, toolbar, shortcuts, work-flow buttons and routing all use these
// numbers, so a command is the same whichever source sends it.
#pragma once

namespace cmd {
enum : int {
    ViewCustomize = 126,
    StartCalculation = 32772,
    SelectPhotos = 32773,
    OpenPointCloud = 32774,
    OpenMesh = 32777,
    PhotoMode2D = 32779,
    CloudMode3D = 32781,
    GcpEditor = 32783,
    GcpAddDelete = 32786,
    ShowPointCoordinates = 32791,
    SavePointCloud = 32792,
    ShowDistance = 32793,
    ShowGcp3D = 32799,
    DeletePoints = 32800,
    Settings = 32802,
    HelpManual = 32804,
    CreateSection = 32807,
    OpenFolder = 32808,
    SaveViewImage = 32811,
    DeleteAllGcps = 32813,
    ShowCameras = 32815,
    ResetCamera = 32817,
    AddPhoto = 32820,
    RemovePhoto = 32821,
    DeletePhotoGcps = 32822,
    CreateCrossSections = 32823,
    SaveOrthoTiff = 32826,
    SavePointsCsv = 32831,
    DetectArMarkers = 32833,
    ResetImageView = 32834,
    CopyPointsToClipboard = 32837,
    FileNew = 57600,
    FileOpen = 57601,
    FileSave = 57603,
    FileSaveAs = 57604,
    FilePrint = 57607,
    FileMruFirst = 57616,  // the recent-file entries take 57616..57631
    EditUndo = 57643,
    EditCut = 57635,
    EditCopy = 57634,
    EditPaste = 57637,
    AppAbout = 57664,
    AppExit = 57665,
    NextPane = 57680,
    PrevPane = 57681,
    ViewToolbar = 59392,
    ViewStatusBar = 59393,
};
constexpr int kMruCount = 10;
}  // namespace cmd

// Application message: the digit typed in the project tree or the view, to centre that GCP.
constexpr int WM_PAN_TO_GCP = 0x8042;
